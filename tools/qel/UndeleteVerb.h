// `qel undelete PATH`: brings back the item deleted last at PATH, with
// everything below it and its history; the service keeps what it needs.
#pragma once

#include <string>
#include <vector>

#include "SingleVerb.h"

namespace qelhost {

class UndeleteVerb : public SingleVerb {
public:
    explicit UndeleteVerb(CLI::App& app);

private:
    int Run(Host& host) override;

    std::vector<std::string> m_paths;
    bool m_json = false;
};

} // namespace qelhost
