// The environment reads the client's skin and colour files with the XML
// layer, which is above it: the reader is handed down when the library loads.
#include "environment/QelEnvironmentApi.h"
#include "qelplat/comptr.h"
#include "xml/QelXmlDocument.h"

namespace {

bool ReadElementText(const CQelString& file, const char* pattern, CQelString& text) {
    CQelXmlDocument document;
    if (document.LoadFile(file) != win::S_OK) return false;
    win::IXMLDOMNode* node = nullptr;
    if (document.SelectNode(nullptr, CQelString(pattern), &node) != win::S_OK || node == nullptr) return false;
    const win::HRESULT hr = CQelXmlDocument::GetText(node, text);
    node->Release();
    return hr == win::S_OK;
}

const bool kReaderSet = (CQelEnvironmentApi::SetXmlTextReader(&ReadElementText), true);

} // namespace
