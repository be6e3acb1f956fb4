#include "ClientRecord.h"

int main(int argc, char** argv) { return RecordRequest("OnlineUpdate", argc, argv); }
