#pragma once
// The master password windows: the change dialog "Cons_PswdSetting" and the initial-password
// view "Initial_New_Pswd" (a wizard page or a window of its own).

#include <memory>
#include <optional>
#include <string>

#include "masterpwui/masterpwui.h"
#include "produtil/singleton_utility.h"
#include "uiframe/event_sink.h"
#include "uiframe/xwnd.h"

namespace tarvos::masterpwui {

inline constexpr char16_t kChangeFrame[] = u"Cons_PswdSetting";
inline constexpr char16_t kInitialFrame[] = u"Initial_New_Pswd";
// The change dialog's marker, and the one whose holder shows its own message instead.
inline constexpr char16_t kChangeMarker[] = u"{3EB60310-ABD6-40da-A838-7423595A2552}";
inline constexpr char16_t kQuietMarker[] = u"{B3A67507-9850-4d22-8B8F-A177465D690E}";

// A warning box with the product's name as its title.
void Tell(long owner, std::u16string_view key);

class ConChangeMasterPswd : public XWnd, public CEventSink {
public:
    ConChangeMasterPswd();
    ~ConChangeMasterPswd() override;

    long OnXWndEvent(std::u16string_view control, uint32_t event, int64_t param1,
                     int64_t param2) override;
    void OnEnter() override;
    void OnEsc() override;

private:
    bool SetUp();
    void ChangePassword();
    // Closes an open Coffer, asking the person when it is in use; false when it stays open.
    bool CloseCoffer(const class DriveManager& drive);
    bool Complete() const;
    void ClearEdits();

    SingletonUtility marker_;
};

class CInitialMasterPswd : public XWnd, public CEventSink {
public:
    long OnXWndEvent(std::u16string_view control, uint32_t event, int64_t param1,
                     int64_t param2) override;
    void OnEsc() override;

    // TRV_ChangePswdView and TRV_MasterPswd_Check.
    int32_t ShowView(long owner, XWnd* parent, const XRect* rect, const TRV_ControlRef* caller,
                     int32_t command);
    int32_t Check();

private:
    void SetUp();
    void ClearEdits();
    void InputChanged();

    long owner_ = 0;
    std::optional<TRV_ControlRef> caller_;
    std::u16string callerControl_;
};

}  // namespace tarvos::masterpwui
