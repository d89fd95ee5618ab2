/*
 * Records each question and answers it from the front of the test's queue, Yes once the queue is
 * empty.
 */
#include "recording_stub.h"

namespace tarvos::sealstub::test {

bool RecordingMessages::Ask(std::u16string_view text) {
    questions.emplace_back(text);
    if (answers.empty()) return true;
    const bool answer = answers.front();
    answers.pop_front();
    return answer;
}

}  // namespace tarvos::sealstub::test
