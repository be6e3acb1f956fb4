// The library's texts and message box, served by its language module and
// the error texts.
#include "environment/QelMessages.h"

#include "environment/QelErrorText.h"
#include "environment/QelLanguage.h"
#include "foundation/internal/QelResultText.h"

namespace {

win::HWND g_callerWindow = nullptr;

} // namespace

void SetGlobalCallerWindow(win::HWND window) { g_callerWindow = window; }

win::HWND GetGlobalCallerWindow() { return g_callerWindow; }

CQelString QelMessageText(unsigned int messageId) {
    CQelLanguageString text(QelLibraryLanguage(), messageId);
    return CQelString(text.GetText());
}

CQelString QelErrorText(win::HRESULT code) {
    const auto value = static_cast<std::uint32_t>(code);
    if (value & 0x10000000u) return QelMessageText(value & 0xFFFFu);
    return CQelString(GetErrorText(value));
}

namespace {

// Every object's last-error message is this text, from the moment the
// library is loaded.
[[maybe_unused]] const bool g_resultTextsInstalled = (QelSetResultTextSource(&QelErrorText), true);

} // namespace

CQelString QelErrorTextLocalized(win::HRESULT code) {
    return CQelString(GetErrorTextLocalized(static_cast<std::uint32_t>(code)));
}

int QelShowMessage(unsigned int messageId, const CQelString& arg1, win::UINT style) {
    CQelLanguageString text(QelLibraryLanguage(), messageId, arg1);
    return text.ShowMessage(GetGlobalCallerWindow(), style);
}
