#pragma once
// A TCP client connection to an IPv4 address: text writes, and reads of three kinds (one timed
// read, up to a terminator, up to a line end). Received bytes are taken as UTF-8: what is not
// well-formed UTF-8 reads as U+FFFD.

#include "foundation/Error.h"
#include "foundation/Object.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "framework/VeluntaExport.h"

class VLT_EXPORT VLTSocket : public foundation::Object {
public:
    // Connects to the dotted IPv4 address at the port; null when the address is not one or the
    // connection fails (the reason is logged).
    static std::shared_ptr<VLTSocket> init(const std::string& address, int32_t port);
    ~VLTSocket() override;
    VLTSocket(const VLTSocket&) = delete;
    VLTSocket& operator=(const VLTSocket&) = delete;

    // Waits up to the time-out for the connection attempt to complete.
    virtual bool WaitForConnection();
    virtual bool write(const std::string& text, foundation::ErrorRef error);
    // Bytes of one read after waiting up to one second; "" with an error after a time-out,
    // nullopt after a read error.
    virtual std::optional<std::string> read(foundation::ErrorRef error);
    // Everything received up to and including the terminator.
    virtual std::optional<std::string> readUntil(const std::string& terminator, foundation::ErrorRef error);
    // Everything received up to and including a line end (and whatever came with it). When the
    // line ends at a carriage return, a line feed that directly follows it, in the next read of
    // any kind, is dropped: it completes that line end and answers nothing.
    virtual std::optional<std::string> readLine(foundation::ErrorRef error);

    // Reads and returns the bytes that have already arrived, without waiting (at most
    // kDiscardLimit bytes; a peer that keeps sending cannot hold the caller). The end of the
    // connection among them shows in closedByPeer().
    std::string discardPending();
    // Whether a read or discard met the end of the connection (the peer closed it, or reset it)
    // since it was made: nothing written to it any more reaches the peer.
    bool closedByPeer() const { return closedByPeer_; }
    static constexpr size_t kDiscardLimit = 1 << 20;
    // Closes the connection and connects anew to the same address and port: nothing the peer
    // sent on the old connection can arrive any more. False (logged) when the new connection
    // fails; the socket then stays unconnected until the next call succeeds.
    virtual bool reconnect();

    const std::string& strIPAddr() const { return strIPAddr_; }
    int32_t timeOutInSeconds() const { return timeOutInSeconds_; }
    void setTimeOutInSeconds(int32_t seconds) { timeOutInSeconds_ = seconds; }

    std::string description() const override { return "VLTSocket " + strIPAddr_; }

protected:
    // An unconnected socket that only knows its address (the simulated socket's base).
    explicit VLTSocket(std::string address);

private:
    bool connectTo(int32_t port);
    // Waits up to `milliseconds` for bytes to read.
    bool bytesAvailable(int milliseconds);
    // Reads into the buffer behind `held` bytes; false when nothing was read.
    bool readMore(std::string& held);

    std::string strIPAddr_;
    int32_t timeOutInSeconds_ = 10;
    int fd_ = -1;
    int32_t port_ = -1;  // the port of the last connection attempt
    bool dropLineFeed_ = false;  // the last line ended at a carriage return
    bool closedByPeer_ = false;
};
