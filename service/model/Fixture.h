// The fixture format: a model stated as short indented text.
//
//   # a comment (only at the start of a line)
//   root NamespaceVersionMajor=3 NamespaceVersionMinor=5
//   project Art LocalPath="C:\work\Art" ServerPath=//srv/Art
//     folder maps
//       file a.tga WkspcFlags=8 Comment:1="first cut"
//     file "read me.txt" @icon=3,1,0,0
//   diskfolder Scratch
//     diskfile notes.txt
//   node Trash @type=\Workspace\Recycler\ Comment=emptied
//
// One entry per line: a kind, a name, then attributes. The kinds are
// project, folder, file, diskfolder, diskfile and node (any kind of node,
// with its type given by @type); entries at the left margin are children
// of "\Workspace", and an entry indented deeper than the line above it is
// a child of that line's entry (indent with spaces; tabs are refused).
// The two lines "root" and "workspace" (left margin, no name, no
// children) set properties of the root "" and of "\Workspace".
//
// Attributes: Name=Value stores a property, Name:Flags=Value one with
// flags (decimal or 0x hexadecimal); @type=TypePath overrides the node's
// type path, @icon=a,b,c,d its four icon values. A name or value is a word
// without blanks, or a text in double quotes in which "" stands for one
// quote and which may run over several lines (the line breaks are part
// of the text); a quote opens a text only at the start of a word or right
// after '=', and one inside a word is an error. Backslashes are ordinary
// characters. Text is UTF-8; a byte-order mark at the start is skipped.
//
// Structure: projects stand at the left margin (below "\Workspace"),
// folders and files in projects and folders, disk items below the
// workspace, projects, folders and disk folders; files and disk files hold
// no nodes. A name that is already a child of another kind is an error.
//
// The state of version control is stated by record lines:
//
//   user alice admin=1 passwordhash="$argon2id$..."
//   group artists members=alice|bob
//   project Art @handle=12 @rights=bob:1,artists:15
//     file a.txt
//       version 1 user=alice comment=first time=1700000000 content="hello"
//       version 2 user=bob hex=00ff
//       checkout bob machine=m2 exclusive=1 comment="new art"
//       label release version=1 user=alice comment=shipped
//
// Versions, check-outs and labels stand one level below their file (and
// have no children); users and groups at the left margin. Users, groups
// and projects belong to the store's default server, or to the one named
// by the "server" line above them:
//
//   server studio
//   user carol admin=1
//   project Sketches
//
// "server NAME" (left margin, no attributes, no children) makes that
// server below the server root when it is not there; what follows belongs
// to it until the next "server" line ("server local" goes back). A
// project's @handle must be in its server's range. A password is
// never stated in the clear: a user line takes only its Argon2id hash.
// @handle gives a node its handle (for round trips; it must be free and
// in the range of the node's kind), @rights the rights of principals on
// an item (bits of qelsvc::Right). Times are seconds since 1970 (UTC).
//
// An entry that names an existing child (ignoring case) adds to it, so a
// fixture can be loaded on top of a model that already has nodes.
//
// Every project gets its user administration from the user and group
// lines (model/UserTree.h) once all lines are read; the fixture states no
// nodes below it, and the text written leaves it out.
#pragma once

#include <string>
#include <string_view>

#include "model/NamespaceModel.h"

namespace qelsvc {

struct FixtureError {
    int line = 0; // 1-based; 0 when there is no error
    std::string message;
    explicit operator bool() const { return line != 0; }
};

// Adds the fixture's nodes and properties to `model`. On an error the
// model keeps what the lines before it added. A server the fixture names
// opens only outside a transaction: call OpenFixtureServers first when
// loading inside one.
FixtureError LoadFixture(Model& model, std::string_view text);
// Makes and opens the servers the "server" lines of a fixture name.
void OpenFixtureServers(Model& model, std::string_view text);

// The fixture text of a model: every node below "\Workspace" with its
// handle and stored properties, the records of version control, the
// users and groups of each server (with a "server" line for those not
// the default one), and root/workspace lines for their stored properties. Loading it into an
// empty store gives the same text again.
std::string WriteFixture(Model& model);

} // namespace qelsvc
