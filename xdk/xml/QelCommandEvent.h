// CQelCommandEvent: a read-only view of one Event element of a returned
// XML command document (see QelVarCommand.h): severity, code, message and
// the path of the affected item inside its project. CQelVarCommand's
// GetEventAt fills it. Every reader fails softly (empty text, -1 for the
// code, false) with the cause in the last error: 0x10000fa1 without
// document object, 0x80004003 without event element, or the DOM's code.
#pragma once

#include "foundation/QelExport.h"
#include "foundation/QelObject.h"
#include "foundation/QelString.h"
#include "qelplat/comptr.h"
#include "qelplat/xmldom.h"

class CQelItem;
class CQelXmlDocument;

class QEL_XDK_API CQelCommandEvent : public CQelObject {
public:
    CQelCommandEvent();
    // A copy holds its own reference to the element.
    CQelCommandEvent(const CQelCommandEvent& other);
    CQelCommandEvent& operator=(const CQelCommandEvent& other);
    ~CQelCommandEvent() override;

    // The element (null: none) and the namespace path of the node the
    // command ran on. Sets no last error.
    void SetCurrent(const CQelString& commandPath, win::IXMLDOMNode* event);

    // An absent attribute reads as "" with true.
    bool GetAttribute(const CQelString& name, CQelString& value);
    CQelString GetSeverity();
    // The severity is the word, ignoring case.
    bool IsError();
    bool IsWarning();
    bool IsNotification();
    // Decimal; absent or empty 0, -1 when the attribute cannot be read.
    long GetCode();
    CQelString GetPath();
    CQelString GetMessageA();
    // The item at the event's path in the project of the command's node
    // (for a favourite, of its shortcut's target); false without path,
    // outside "\Workspace\" or for an item the service does not know.
    bool GetItem(CQelItem& item);

private:
    bool IsSeverity(const char* word);

    CQelXmlDocument* m_pDocument = nullptr;
    win::ComPtr<win::IXMLDOMNode> m_event;
    CQelString m_strCommandPath;
};
