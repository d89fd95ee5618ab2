// Loads AboutPane.dll from the product folder as the front ends do and calls About_Show; prints
// "result 0" once it returns.

#include <iostream>

#include "platform/module.h"
#include "platform/win_path.h"
#include "produtil/product_utility.h"

int main() {
    const tarvos::platform::Module library = tarvos::platform::Module::Load(
        tarvos::platform::ToHostPath(ProductUtility::GetPath(0) + u"AboutPane.dll"));
    auto* show = library ? library.EntryAs<void()>("About_Show") : nullptr;
    if (show == nullptr) return 2;
    show();
    std::cout << "result 0" << std::endl;
    return 0;
}
