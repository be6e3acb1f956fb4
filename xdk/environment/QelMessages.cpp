// The namespace core's texts and message box, served by the library's
// language module and the error texts.
#include "QelMessages.h"

#include "QelErrorText.h"
#include "QelLanguage.h"
#include "QelNamespaceProxy.h"

CQelString QelMessageText(unsigned int messageId) {
    CQelLanguageString text(QelLibraryLanguage(), messageId);
    return CQelString(text.GetText());
}

CQelString QelErrorText(win::HRESULT code) {
    const auto value = static_cast<std::uint32_t>(code);
    if (value & 0x10000000u) return QelMessageText(value & 0xFFFFu);
    return CQelString(GetErrorText(value));
}

CQelString QelErrorTextLocalized(win::HRESULT code) {
    return CQelString(GetErrorTextLocalized(static_cast<std::uint32_t>(code)));
}

int QelShowMessage(unsigned int messageId, const CQelString& arg1, win::UINT style) {
    CQelLanguageString text(QelLibraryLanguage(), messageId, arg1);
    return text.ShowMessage(GetGlobalCallerWindow(), style);
}
