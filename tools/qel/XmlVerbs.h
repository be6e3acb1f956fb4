// The XML verbs of qel: `xml PATH FILE|-` runs an XML command document on
// PATH and prints the document the service returns (with --json its
// out-parameters and events), and `find PATH EXPRESSION` lists the
// objects below PATH that an advanced search expression selects.
#pragma once

#include <CLI/CLI.hpp>

#include <string>
#include <vector>

#include "QelHost.h"

namespace qelhost {

class XmlVerbs {
public:
    explicit XmlVerbs(CLI::App& app);
    std::vector<CLI::App*> Verbs() const;
    std::vector<Verb> Table();

private:
    int Xml(Host& host);
    int Find(Host& host);

    std::string m_path;
    std::string m_file;
    std::string m_expression;
    bool m_json = false;
    CLI::App* m_xml;
    CLI::App* m_find;
};

} // namespace qelhost
