// The TCP socket against loopback servers the tests start themselves.

#include "foundation/SystemLog.h"
#include "framework/VLTAsciiReadWriteDevice.h"
#include "framework/VLTSocket.h"
#include <gtest/gtest.h>

#include <thread>

#include "framework/tests/LoopbackServer.h"
#include "framework/tests/TestSupport.h"

namespace vlt_socket_test {

using namespace std::chrono_literals;

namespace {

// Joins a client socket to a server in the same process. The server comes first because its port
// is needed for the connect. A failed init leaves the socket null, so a test has to check it
// before use.
struct Connection {
    LoopbackServer server;
    std::shared_ptr<VLTSocket> socket;
    Connection() {
        socket = VLTSocket::init("127.0.0.1", server.port());
        // One thread can do both ends: the kernel completes the handshake for a listening port, so
        // the connect returns before this accept runs.
        if (socket) server.accept();
    }
};

TEST(VLTSocket, AddressMustBeStrictDottedIPv4) {
    foundation::SystemLogCapture log;
    for (const char* address : {"localhost", "1.2.3", "256.1.1.1", "1.2.3.4.5", "", " 127.0.0.1", "127.0.0.1x"})
        EXPECT_EQ(VLTSocket::init(address, 9760), nullptr) << address;
    EXPECT_TRUE(log.lines().empty());
    // Ports end at 65535. Cut to 16 bits, 70000 would become 4464, so the number has to be checked
    // before it is narrowed.
    EXPECT_EQ(VLTSocket::init("127.0.0.1", 70000), nullptr) << "no such port";
}

TEST(VLTSocket, ConnectsAndKeepsItsAddress) {
    Connection c;
    ASSERT_TRUE(c.socket);
    EXPECT_EQ(c.socket->strIPAddr(), "127.0.0.1");
    EXPECT_EQ(c.socket->timeOutInSeconds(), 10);
}

TEST(VLTSocket, RefusedConnectionFailsAtOnce) {
    uint16_t port;
    {
        LoopbackServer closed;
        port = closed.port();
    }
    foundation::SystemLogCapture log;
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(VLTSocket::init("127.0.0.1", port), nullptr);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);  // not the 10 s time-out
    EXPECT_TRUE(log.contains("unable to connect to remote socket"));
}

TEST(VLTSocket, WriteSendsEveryByteOfTheUtf8Form) {
    Connection c;
    ASSERT_TRUE(c.socket);
    // These are 7 characters but 11 bytes: two for each of the German letters and three for the
    // euro sign. A write that counted characters would stop four bytes short.
    const std::string text = "gr\xC3\xBC\xC3\x9F \xE2\x82\xAC\n";
    EXPECT_TRUE(c.socket->write(text, nullptr));
    EXPECT_EQ(c.server.receive(text.size()), text);
}

TEST(VLTSocket, ReadLineCollectsSplitRepliesAndKeepsWhatFollowsTheLineEnd) {
    Connection c;
    ASSERT_TRUE(c.socket);
    c.server.send("&1,a");
    // readLine blocks this thread, so the second piece needs another one. It waits until the first
    // piece is taken, as both could otherwise arrive in one read and nothing would be joined.
    std::thread peer([&] {
        ASSERT_TRUE(c.server.waitTaken());
        c.server.send("b,c\r\nrest");
    });
    EXPECT_EQ(c.socket->readLine(nullptr), "&1,ab,c\r\nrest");
    peer.join();
}

TEST(VLTSocket, ALineFeedThatCompletesTheCarriageReturnEndingTheLastLineIsDropped) {
    for (const SplitLineEndCase& c : kSplitLineEndCases) {
        SCOPED_TRACE(c.later);
        Connection connection;
        ASSERT_TRUE(connection.socket);
        connection.server.send(c.first);
        EXPECT_EQ(connection.socket->readLine(nullptr), c.first);
        connection.server.send(c.later);
        EXPECT_EQ(connection.socket->readLine(nullptr), c.second);
    }
    // Any kind of read drops it; discarding takes it with what follows.
    Connection connection;
    ASSERT_TRUE(connection.socket);
    connection.server.send("A\r");
    EXPECT_EQ(connection.socket->readLine(nullptr), "A\r");
    connection.server.send("\n");
    std::thread peer([&] {  // the line feed comes alone in a read, and the read goes on
        ASSERT_TRUE(connection.server.waitTaken());
        connection.server.send("B");
    });
    // Once the line feed is dropped nothing is left of that read, and an empty answer would look
    // like a time-out, so read waits for more.
    EXPECT_EQ(connection.socket->read(nullptr), "B");
    peer.join();
    connection.server.send("A\r");
    EXPECT_EQ(connection.socket->readLine(nullptr), "A\r");
    connection.server.send("\nlate");
    ASSERT_TRUE(connection.server.waitDelivered());
    EXPECT_EQ(connection.socket->discardPending(), "\nlate");
    // The discard also used up the remembered carriage return, so this leading line feed is text
    // again and stays.
    connection.server.send("\nD\n");
    EXPECT_EQ(connection.socket->readLine(nullptr), "\nD\n");
}

TEST(VLTSocket, ReadUntilWaitsForTheWholeTerminator) {
    Connection c;
    ASSERT_TRUE(c.socket);
    // The length is given because the text begins with NUL bytes, which would end a C string: 2 of
    // them, "echo", a line feed and the colon make 8.
    c.server.send(std::string("\0\0echo\n:", 8));
    std::thread peer([&] {
        ASSERT_TRUE(c.server.waitTaken());
        c.server.send("-) ");
    });
    // The terminator arrives in two pieces, so it has to be looked for in the joined text. The NUL
    // bytes are gone from the answer, while the space after the terminator stays.
    EXPECT_EQ(c.socket->readUntil(":-)", nullptr), "echo\n:-) ");
    peer.join();
}

TEST(VLTSocket, ReadAnswersOneReadOrTheEmptyTextAfterOneSecond) {
    Connection c;
    ASSERT_TRUE(c.socket);
    c.server.send("OK\n");
    EXPECT_EQ(c.socket->read(nullptr), "OK\n");

    c.socket->setTimeOutInSeconds(0);  // read waits its one second regardless
    foundation::ErrorPtr error;
    auto start = std::chrono::steady_clock::now();
    // Silence gives the empty text together with an error; a broken connection gives no text at
    // all.
    EXPECT_EQ(c.socket->read(&error), "");
    EXPECT_GE(std::chrono::steady_clock::now() - start, 900ms);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code(), -20001);
    EXPECT_EQ(error->description(), "timeout reading socket");
}

TEST(VLTSocket, ReadLineFailsWhenTheLineCompletesInTheTryThatPassesTheLimit) {
    Connection c;
    ASSERT_TRUE(c.socket);
    // With a limit of 0 the first try already passes it. The time-out then wins over a complete
    // line, whose text goes to the log and not to the caller.
    c.socket->setTimeOutInSeconds(0);
    c.server.send("OK\n");
    ASSERT_TRUE(c.server.waitDelivered());
    foundation::SystemLogCapture log;
    foundation::ErrorPtr error;
    EXPECT_EQ(c.socket->readLine(&error), std::nullopt);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code(), -20001);
    EXPECT_EQ(error->description(), "timeout reading socket");
    EXPECT_TRUE(log.contains("***ERROR*****: timeout reading socket, index=1, so far: OK\n"));
}

TEST(VLTSocket, ReadLineTimesOut) {
    Connection c;
    ASSERT_TRUE(c.socket);
    c.socket->setTimeOutInSeconds(1);
    c.server.send("no line end");
    foundation::ErrorPtr error;
    EXPECT_EQ(c.socket->readLine(&error), std::nullopt);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->description(), "timeout reading socket");
}

TEST(VLTSocket, PeerClosingIsAReadError) {
    Connection c;
    ASSERT_TRUE(c.socket);
    c.server.closeClient();
    // The three kinds of read share one closed connection, so the error has to come again on each
    // further read.
    for (int kind = 0; kind < 3; ++kind) {
        foundation::ErrorPtr error;
        std::optional<std::string> got = kind == 0   ? c.socket->read(&error)
                                         : kind == 1 ? c.socket->readLine(&error)
                                                     : c.socket->readUntil(":-)", &error);
        EXPECT_EQ(got, std::nullopt) << kind;
        ASSERT_TRUE(error) << kind;
        EXPECT_EQ(error->code(), -20001);
        EXPECT_EQ(error->description(), "Error reading socket");
    }
}

TEST(VLTSocket, BytesThatAreNotUtf8BecomeReplacementCharacters) {
    const std::string r = "\xEF\xBF\xBD";  // U+FFFD
    // The longest beginning that could still grow into a character becomes one replacement: E2 82
    // gives one, but C0 can begin nothing, so C0 AF gives two, and A0 may not follow ED, so that
    // case gives three. Literals are split before "a" because a hex escape would take it in as a
    // digit.
    const struct Case {
        std::string bytes;
        std::string text;
    } cases[] = {
        {"&6,P\r\n", "&6,P\r\n"},
        {"gr\xC3\xBC\xC3\x9F \xE2\x82\xAC \xF0\x9F\x98\x80", "gr\xC3\xBC\xC3\x9F \xE2\x82\xAC \xF0\x9F\x98\x80"},
        {"\xFF\xFE" "ZZZ", r + r + "ZZZ"},
        {"\x80" "a", r + "a"},              // a continuation byte alone
        {"\xE2\x82" "a", r + "a"},          // a sequence cut short is one replacement
        {"a\xF0\x9F\x98", "a" + r},         // also at the end
        {"\xC0\xAF", r + r},                // overlong
        {"\xED\xA0\x80", r + r + r},        // a surrogate
        {"\xF4\x90\x80\x80", r + r + r + r},  // above U+10FFFF
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(VLTValidUtf8(c.bytes), c.text) << c.bytes;
}

TEST(VLTSocket, EveryReadTakesTheBytesAsUtf8) {
    Connection c;
    ASSERT_TRUE(c.socket);
    for (int kind = 0; kind < 3; ++kind) {
        c.server.send("\xFF\xFEZZZ:-)\r\n");
        ASSERT_TRUE(c.server.waitDelivered());  // one read takes it whole
        std::optional<std::string> got = kind == 0   ? c.socket->read(nullptr)
                                         : kind == 1 ? c.socket->readLine(nullptr)
                                                     : c.socket->readUntil(":-)\r\n", nullptr);
        EXPECT_EQ(got, "\xEF\xBF\xBD\xEF\xBF\xBDZZZ:-)\r\n") << kind;
    }
}

TEST(VLTSocket, DiscardPendingTakesWhatWaitsWithoutWaiting) {
    Connection c;
    ASSERT_TRUE(c.socket);
    // Set far above the 30 s bound below, so that a discard which waited for the time-out would be
    // noticed.
    c.socket->setTimeOutInSeconds(60);
    foundation::SystemLogCapture log;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(c.socket->discardPending(), "");
    // Neither a wait for bytes that never come nor one of the time-out; a read's wait logs.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 30s);
    EXPECT_TRUE(log.lines().empty());
    c.server.send("late\r\n");
    ASSERT_TRUE(c.server.waitDelivered());
    EXPECT_EQ(c.socket->discardPending(), "late\r\n");
    c.server.send("OK\n");
    EXPECT_EQ(c.socket->readLine(nullptr), "OK\n");
}

TEST(VLTSocket, AfterReconnectingNothingOfTheOldConnectionArrives) {
    Connection c;
    ASSERT_TRUE(c.socket);
    ASSERT_TRUE(c.socket->reconnect());
    ASSERT_TRUE(c.server.accept());
    // Sent first, so a socket still reading the old connection would answer "late".
    c.server.sendOnPrevious("late\n");
    c.server.send("new\n");
    EXPECT_EQ(c.socket->readLine(nullptr), "new\n");

    c.server.stopListening();
    foundation::SystemLogCapture log;
    EXPECT_FALSE(c.socket->reconnect());
    EXPECT_TRUE(log.contains("unable to connect to remote socket"));
    foundation::ErrorPtr error;
    // A failed reconnect leaves no connection to fall back on, so the next read fails.
    EXPECT_EQ(c.socket->readLine(&error), std::nullopt);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code(), -20001);
}

}  // namespace

}  // namespace vlt_socket_test
