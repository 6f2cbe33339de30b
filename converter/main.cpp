// Brindlex: converts between the BBS side's MESSAGES.TXT and the QWK message file MESSAGES.DAT
// with its .NDX indexes. It prints nothing; the outcome is the exit status.
#include "converter/converter_run.h"
#include "platform/host.h"

int main(int argc, char** argv) { return brindlex::runConverter(platform::commandTail(argc, argv)); }
