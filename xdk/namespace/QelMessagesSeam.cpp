// A minimal stand-in for the language module's message texts and the
// error-text table: the English texts of the namespace core's own codes
// and of the two connection messages, and the hexadecimal form of every
// other result code. Replaced by the environment's implementation.
#include <cstdio>

#include "QelMessages.h"
#include "QelNamespaceProxy.h"
#include "qelplat/ui.h"

namespace {

// One row of either table below. The key is unsigned so that it can hold result codes with the top
// bit set, such as 0x80004005, as well as small message ids; the text points to a string literal,
// so nothing has to be freed.
struct MessageText {
    unsigned int id;
    const char* text;
};

// Keyed by the bare message id, without the 0x10000000 bit that the library's own result codes
// carry: code 0x10000005 finds its text under 0x005. Lookup takes the first match, so a second row
// with the same id would never be seen. Only 973 and 974, written in decimal, contain the "%1s"
// that QelShowMessage fills.
const MessageText kMessages[] = {
    {0x001, "There is no Qel application to instantiate installed."},
    {0x005, "There's still a workspace opened. Only one instance of a workspace is allowed, so close this one first."},
    {0x006, "No workspace has been opened or created."},
    {0x007, "The internal intergrator object has already been initialized previously."},
    {0x008, "The internal intergrator object has not been initialized previously."},
    {0x009, "You have got a wrong version of the QelIntegratorSDK.dll installed!"},
    {0x00a, "The user dependent program settings could not be restored."},
    {0x032, "No internal current child exists. This can happen if the user forgot to call GetFirstChild() and called "
            "GetNextChild() instead."},
    {0x035, "Could not create a child object using class factory methods."},
    {0x03a, "Could not find the object in the internal tree using the specified namespace path."},
    {0x03b, "Could not add an object to the internal child list."},
    {0x03d, "Could not create internal child object."},
    {0x03e, "This node contains invalid data."},
    {0x064, "Could not retrieve the project's name."},
    {0x065, "Could not create a project object. There might be a problem using class factory methods.\n"},
    {0x066, "Could not find the project below the workspace."},
    {0x067, "The found node below the workspace is not a project!"},
    {0x096, "Could not get local path property."},
    {0x097, "Could not get server path property."},
    {0x098, "Could not get dbpath property."},
    {0x099, "Could not get keywords property."},
    {0x09a, "Could not get working path property."},
    {0x09b, "Could not get comment property."},
    {0x09c, "Could not get mime type property."},
    {0x09d, "Could not get handle property."},
    {0x09e, "Could not set working path property."},
    {0x0a0, "This node has got an invalid name."},
    {0x0a1, "This object has got no parent. In order to make this method run properly this object needs to have a "
            "parent."},
    {0x0c8, "Could not get log on property (contains the user name)."},
    {0x0c9, "Could not get server name (= host name) property."},
    {0x0cc, "Could not find a project as one of the parent nodes.\n"},
    {0x0cd, "Could not find subfolder."},
    {0x0fa, "Could not add a CQelDbNode object to the internal list."},
    {0x0fb, "Could not remove a CQelDbNode object from the inernal list."},
    {0x0fc, "The specified array index is out of range. Use GetSize() to determine the size of the array list."},
    {0x0fd, "Could not find the specifiec CQelDbNode object in the internal list."},
    {0x0fe, "Could not set property for complete dbnode list."},
    {0x0ff, "Could not flush all object in dbnode list."},
    {0x100, "Dbnode list contains invalid objects."},
    {0x101, "Could not flush properties of all objects in dbnode list."},
    {0x1c2, "The specified  node is not of type folder."},
    {0x1c3, "The specified node is not of type file."},
    {0x1c4, "Could not create the folder."},
    {0x1c6, "Could not find file."},
    {0x1f4, "Internal parameter array is missing!"},
    {0x28a, "The specified filter command already exists in filter list."},
    {0x28c, "The specified index is out of the browsefitler's array range."},
    {0x384, "Could not initialize the xml parser."},
    {0x385, "No root node was specified."},
    {0x386, "Could not parse xml output."},
    {0x3b6, "Could not add a CQelNode object to the internal list."},
    {0x3b7, "Could not remove a CQelNode object from the inernal list."},
    {0x3b8, "The specified array index is out of range. Use GetSize() to determine the size of the array list."},
    {0x3b9, "Could not find the specifiec CQelNode object in the internal list."},
    {0x3ba, "Could not set property for complete node list."},
    {0x3bb, "Could not flush all object in node list."},
    {0x3bd, "Could not flush properties of all objects in node list."},
    {973, "Cannot get access to the namespace.\nError was: %1s."},
    {974, "Cannot create a response object.\nError was: %1s."},
    {0xfa0, "This method is not implemented!"},
    {0xfa1, "The internal data storage structure pointer is NULL! It may possible that you ran out of memory "
            "resources."},
    {0xfa2, "One of the specified parameters is invalid. Check them for validity."},
};

// Keyed by the complete 32-bit result code. A row whose code has bit 0x10000000 set would never be
// reached, because QelErrorText sends such codes to the message table first.
const MessageText kErrors[] = {
    {0x00000000u, "The operation completed successfully."},
    {0x80004001u, "Not implemented."},
    {0x80004002u, "No such interface supported."},
    {0x80004003u, "Invalid pointer."},
    {0x80004005u, "Unspecified error."},
    {0x8007000eu, "Not enough memory resources are available to complete this operation."},
    {0x80070057u, "The parameter is incorrect."},
    {0x80040154u, "Class not registered."},
};

} // namespace

// A linear search from the top of the table. An unknown id is not reported as an error; the
// callers below pass the empty text on as it is.
CQelString QelMessageText(unsigned int messageId) {
    for (const MessageText& message : kMessages) {
        if (message.id == messageId) return CQelString(message.text);
    }
    return CQelString("");
}

// Splits on one bit: the library's own codes go to the message table, everything else to the error
// table and then to the hexadecimal form. The signed code is made unsigned first, so that failures
// compare equal to the table's keys.
CQelString QelErrorText(win::HRESULT code) {
    auto value = static_cast<unsigned int>(code);
    // The low 16 bits are the message id, so 0x10000006 gives 0x006, "No workspace has been opened
    // or created." A code of this kind without a message returns an empty text and does not fall
    // through to the hexadecimal form. 0x80004005 does not have the bit and goes on to the error
    // table.
    if (value & 0x10000000u) return QelMessageText(value & 0xFFFFu);
    for (const MessageText& error : kErrors) {
        if (error.id == value) return CQelString(error.text);
    }
    char text[32];
    // Eight digits, padded with zeros: a result of 1 gives "Error 0x00000001." That is 17
    // characters and the terminator, well within the buffer.
    std::snprintf(text, sizeof text, "Error 0x%08X.", value);
    return CQelString(text);
}

int QelShowMessage(unsigned int messageId, const CQelString& arg1, win::UINT style) {
    CQelString text = QelMessageText(messageId);
    CQelString filled("");
    // The marker spelled as zero-terminated 16-bit units, the form in which it is handed to Find.
    const unsigned short marker[] = {'%', '1', 's', 0};
    int at = text.Find(marker);
    // A text without the marker is shown unchanged and arg1 is dropped; an id without a text gives
    // an empty message.
    if (at < 0) {
        filled = text;
    } else {
        // For message 973 the marker stands at 47: the first 47 characters are kept, arg1 follows,
        // and the rest resumes at 50 with the final full stop. Only the first marker is filled,
        // and since the search is already over, a "%1s" inside arg1 stays as it is.
        filled = text.Left(static_cast<unsigned int>(at));
        filled += arg1;
        // 3 is the length of "%1s" and must change together with the marker.
        filled += text.Mid(static_cast<unsigned int>(at) + 3);
    }
    CQelString caption("QEL korvane");
    return win::MessageBoxW(GetGlobalCallerWindow(), filled, caption, style);
}
