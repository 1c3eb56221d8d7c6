/*
 * Holds the canned answers of the simulated fixture and console as two tables of command and reply
 * texts. Each table is built once, on the first call of its function, and handed out by constant
 * reference. The EDID dump serves twice, as the console's reply to get_edid and, through an
 * exported pointer, as a sample on its own, so both stay the same text.
 */
#include "bundle/DPSimulatedResponses.h"

namespace dp {

namespace {

// Base block of a 1920x1080 DisplayPort monitor of our own ("STN DP-SIM"); its last byte makes
// the block sum to 0 modulo 256.
constexpr const char kEDIDDump[] =
    "device --execute get_edid\n"
    "0000000: 00ff ffff ffff ff00 4e8e 3412 0100 0000  ........N.4.....\n"
    "0000010: 0c21 0104 a53c 2278 3aee 91a3 544c 9926  .!...<\"x:...TL.&\n"
    "0000020: 0f50 5421 0800 d1c0 8180 81c0 0101 0101  .PT!............\n"
    "0000030: 0101 0101 0101 023a 8018 7138 2d40 582c  .......:..q8-@X,\n"
    "0000040: 4500 5650 2100 001e 0000 00fd 0038 4c1e  E.VP!........8L.\n"
    "0000050: 5311 000a 2020 2020 2020 0000 00fc 0053  S...      .....S\n"
    "0000060: 544e 2044 502d 5349 4d0a 2020 0000 00ff  TN DP-SIM.  ....\n"
    "0000070: 0053 494d 3030 3030 3030 3031 0a20 00c5  .SIM00000001. ..\n"
    ":-) ";

// Holds the same 128 bytes as the dump above, without its addresses and text column: 32 digits for
// each dump line. A changed byte must be changed in both places, and the last byte adjusted so
// that the block still sums to 0 modulo 256.
constexpr const char kEDIDExpected[] =
    "00ffffffffffff004e8e341201000000 0c210104a53c22783aee91a3544c9926 "
    "0f5054210800d1c0818081c001010101 010101010101023a801871382d40582c "
    "450056502100001e000000fd00384c1e 5311000a202020202020000000fc0053 "
    "544e2044502d53494d0a2020000000ff 0053494d30303030303030310a2000c5";

// Reply of the fixture to its sleep and to its wake command.
constexpr const char kSleepWakeReply[] =
    "&4,8,1,003C,00000000,00000000,00000000,P,00000000,00000000,00000000,"
    "FFFFFFFFFFFFFFFFFFFFFFFF\n";

}  // namespace

// Constants at namespace scope have internal linkage by default; the extern declarations in the
// included header make these two visible to other source files. They point at static arrays, so
// they stay valid for the whole run.
const char* const kSampleEDIDDump = kEDIDDump;
const char* const kSampleEDIDExpected = kEDIDExpected;

// The reference stays valid until the program ends. The table is a vector of pairs, so it keeps
// the written order and would accept a second entry with the same key without complaint.
const ResponseTable& FixtureResponses() {
    // The key with 0006 is the PRBS step's counter read plus its newline. Its reply has
    // 00800000000000000 after the comma, of which that step keeps the first four characters,
    // "0080".
    static const ResponseTable table = {
        {"&1,0000\n", "&2,4v23,2345,324,5.01\n"},
        {"&3,8,1,003C,FFFF01D3,FFFFADF7,FFFFC3E4,FFFFFFFFFFFFFFFFFFFFFFFF\n",
         "&4,8,1,003C,00000000,00000000,00000000,P,FFFF01D3,FFFFADF7,FFFFC3E4,"
         "FFFFFFFFFFFFFFFFFFFFFFFF\n"},
        {"&3,8,1,003C,FFFFDCEF,FFFFC9EB,FFFFFDE9,FFFFFFFFFFFFFFFFFFFFFFFF\n",
         "&4,8,1,003C,00000000,00000000,00000000,P,FFFFDCEF,FFFFC9EB,FFFFFDE9,"
         "FFFFFFFFFFFFFFFFFFFFFFFF\n"},
        {"&3,8,4,0010,00000000,00000000,00000000,FFFFFFFFFFFFFFFFFFFFFFFF\n", kSleepWakeReply},
        {"&3,8,5,0010,00000000,00000000,00000000,FFFFFFFFFFFFFFFFFFFFFFFF\n", kSleepWakeReply},
        {"&5,8,1,0002,00000100,00000000,0000E6E7,FFFFFFFFFFFFFFFFFFFFFFFF\n", "&6,0602\n"},
        {"&5,8,1,0002,00000001,00000000,0000E6E7,FFFFFFFFFFFFFFFFFFFFFFFF\n", "&4,8A02\n"},
        {"&5,8,1,0002,00000002,00000000,0000E6E7,FFFFFFFFFFFFFFFFFFFFFFFF\n", "&4,8A02\n"},
        {"&5,8,1,0006,00000000,00000000,00000000,FFFFFFFFFFFFFFFFFFFFFFFF\n",
         "&6,00800000000000000\n"},
        {"&5,8,3,0010,00000066,00000000\n", "&6,8010\n"},
        {"&5,8,3,0010,00000025,00000000\n", "&6,015E\n"},
    };
    return table;
}

const ResponseTable& ConsoleResponses() {
    // The first six replies put a carriage return after the echo's newline and the others do not,
    // and the prompt of "sn" and "ver" has no trailing blank, so code fed from here meets both
    // forms.
    static const ResponseTable table = {
        {"sn\n", "sn\n\rserial: 123456789\n:-)"},
        {"ver\n", "ver\n\rquerying diags version\n:-)"},
        {"\n", "\n\r:-) "},
        {"device --key DisplayPort@Dock --get connected\n",
         "device --key DisplayPort@Dock --get connected\n\rNo\n:-) "},
        {"device --key DisplayPort@Landscape --get connected\n",
         "device --key DisplayPort@Landscape --get connected\n\rNo\n:-) "},
        {"device --key DisplayPort@Portrait --get connected\n",
         "device --key DisplayPort@Portrait --get connected\n\rNo\n:-) "},
        {"device --execute get_edid\n", kEDIDDump},
        {"device --get hdcp-compliant\n", "device --get hdcp-compliant\nYes\n:-) "},
        {"device --get lane-1-preemphasis\n", "device --get lane-1-preemphasis\n1\n:-) "},
        {"device --get lane-2-preemphasis\n", "device --get lane-2-preemphasis\n2\n:-) "},
        // Keyed as the training step asks, with the dock.
        {"device --key DisplayPort@Dock --get lane-1-swing\n", "device --key DisplayPort@Dock --get lane-1-swing\n0\n:-) "},
        {"device --key DisplayPort@Dock --get lane-2-swing\n", "device --key DisplayPort@Dock --get lane-2-swing\n0\n:-) "},
        {"device --key Display@Dock --execute authenticate\n",
         "device --key Display@Dock --execute authenticate\nValid key\n:-) "},
    };
    return table;
}

}  // namespace dp
