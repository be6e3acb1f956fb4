// A client root with a project on the default server and one on the
// server "studio", each with one file of one version.
#pragma once

namespace qelsvc::test {

constexpr const char* kTwoServerTree = R"(
project Art
  file a.txt
    version 1 user=ann time=1700000000 content="local bytes"
server studio
project Sketches
  file s.txt
    version 1 user=carol time=1700000000 content="studio bytes"
)";

} // namespace qelsvc::test
