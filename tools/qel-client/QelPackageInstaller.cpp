#include "ClientRecord.h"

int main(int argc, char** argv) { return RecordRequest("QelPackageInstaller", argc, argv); }
