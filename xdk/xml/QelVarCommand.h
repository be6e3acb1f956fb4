// CQelVarCommand: a namespace command whose parameters travel as one XML
// document: an op-code, named in-parameters, instructions for the
// namespace's dialogs and a verbosity level go out; named out-parameters
// and the events the namespace reported come back in the same document.
//
//   <XML><Command Name="op">
//     <InParameters><Parameter Name="n">value</Parameter>...</InParameters>
//     <Responses><Response Name="dialog" Result="38" Show="0"/><ProgressDialog Title="t" DialogType="1"/></Responses>
//     <OutParameters>...</OutParameters>               (written by the namespace)
//     <Events><Event Severity="Error" Code="-2147024809" Path="\maps\a.tga">message</Event>...</Events>
//   </Command></XML>
//
// A runner (CQelNode::RunCommand(CQelVarCommand&, HWND), the item and
// selection runners) sets the path, sends GetParams() and hands the text
// that comes back to SetResult; the first read parses it, and the parsed
// document replaces the one the host built.
//
// Every method sets the last error (0 on success) unless it says
// otherwise; a bool result is true exactly when that is 0. Without a
// document object (memory ran out) every document operation fails with
// 0x10000fa1.
#pragma once

#include "foundation/QelExport.h"
#include "foundation/QelObject.h"
#include "foundation/QelString.h"

class CQelXmlDocument;
class CQelCommandEvent;

class QEL_XDK_API CQelVarCommand : public CQelObject {
public:
    // What the reference service makes of them is in docs/service.md; the
    // library writes their numbers.
    enum eVerboseLevel { eVerboseErrors = 0, eVerboseWarnings = 1, eVerboseNotifications = 2 };
    enum eProgressType { eProgressNone = 0, eProgressBar = 1 };
    // The answer given in place of a dialog: the message box button.
    enum eResponseType { eResponseOk = 1, eResponseCancel = 2, eResponseYes = 6, eResponseNo = 7 };

    CQelVarCommand(const CQelString& opcode, long flags, const CQelString& inParams);
    // A copy holds a document of its own with the same content.
    CQelVarCommand(const CQelVarCommand& other);
    CQelVarCommand& operator=(const CQelVarCommand& other);
    ~CQelVarCommand() override;

    // Clears the op-code and the pending result and starts an empty
    // document (flags and path stay).
    void Reset();
    // Reset, then a Command element named `opcode`; an empty one fails
    // with 0x80004003 and leaves no Command element.
    bool SetOpcode(const CQelString& opcode);
    CQelString GetOpcode() const { return m_strOpcode; }
    void SetFlags(long flags) { m_lFlags = flags; }
    long GetFlags() const { return m_lFlags; }

    // One Parameter element per name, in the order of first setting; a
    // second setting replaces the value.
    bool SetIn(const CQelString& name, const CQelString& value);
    bool SetIn(const CQelString& name, long value);
    bool SetIn(const CQelString& name, int value) { return SetIn(name, static_cast<long>(value)); }
    bool SetIn(const CQelString& name, bool value); // "1" or "0"
    // "name:value;name:value": blanks before a name are skipped, a segment
    // without ":" is passed over; stops at the first failure.
    bool SetInParams(const CQelString& list);
    bool SetVerboseLevel(eVerboseLevel level);
    bool SetProgressDialog(const CQelString& title, eProgressType type);
    // Result = type + 32, Show = "0"; an empty dialog name fails with 0x80070057.
    bool HideResponseDialog(const CQelString& dialogName, eResponseType type);

    // The namespace path of the node the command runs on (no last error).
    void SetPath(const CQelString& path) { m_strPath = path; }
    CQelString GetPath() const { return m_strPath; }
    // The document's text, as it goes to the namespace.
    CQelString GetParams() const;
    // An empty document, with `xml` kept to be parsed by the next read.
    bool SetResult(const CQelString& xml);

    // The out-parameter `name` (0x80004003 when there is none); a result
    // that does not parse fails with its parse code.
    bool GetOut(const CQelString& name, CQelString& value);
    CQelString GetOutString(const CQelString& name, const CQelString& defaultValue);
    long GetOutLong(const CQelString& name, long defaultValue);
    bool GetOutBool(const CQelString& name, bool defaultValue);
    // -1 when the search fails; 0 without document or for a result that
    // does not parse.
    int GetOutCount();
    // Index from 0; past the end fails with 1.
    bool GetOutAt(int index, CQelString& name, CQelString& value);
    int GetEventCount();
    // Past the end fails with 1 and leaves `event` unchanged.
    bool GetEventAt(int index, CQelCommandEvent& event);
    // False when the result did not parse (last error its parse code) or
    // an event is an error (last error its code, 0x80004005 without one).
    bool WasSuccessful();

private:
    bool LoadResult();
    bool Check(long code);
    int CountOf(const char* group, const char* element);

    CQelString m_strOpcode;
    long m_lFlags = 0;
    CQelXmlDocument* m_pDocument = nullptr;
    CQelString m_strPendingResult;
    CQelString m_strPath;
};
