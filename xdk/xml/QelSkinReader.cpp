// The environment reads the client's skin and colour files with the XML
// layer, which is above it: the reader is handed down when the library loads.
#include "environment/QelEnvironmentApi.h"
#include "qelplat/com.h"
#include "qelplat/comptr.h"
#include "xml/QelXmlDocument.h"

namespace {

bool ReadFrom(const CQelString& file, const char* pattern, CQelString& text) {
    CQelXmlDocument document;
    if (document.LoadFile(file) != win::S_OK) return false;
    win::IXMLDOMNode* node = nullptr;
    if (document.SelectNode(nullptr, CQelString(pattern), &node) != win::S_OK || node == nullptr) return false;
    const win::HRESULT hr = CQelXmlDocument::GetText(node, text);
    node->Release();
    return hr == win::S_OK;
}

// The skin may be asked before the host's thread has COM (the integrator
// sets up the environment first): the document is made in COM of its own.
bool ReadElementText(const CQelString& file, const char* pattern, CQelString& text) {
    const win::HRESULT com = win::CoInitializeEx(nullptr, win::COINIT_APARTMENTTHREADED);
    const bool read = ReadFrom(file, pattern, text);
    if (win::SUCCEEDED(com)) win::CoUninitialize();
    return read;
}

const bool kReaderSet = (CQelEnvironmentApi::SetXmlTextReader(&ReadElementText), true);

} // namespace
