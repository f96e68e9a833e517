#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/SocketTraffic.h"

namespace platform::linux_impl {

// Where the counters we keep sit in the kernel's struct tcp_info. The struct only ever
// grows at its end, so an offset holds for every kernel; a running kernel may still send
// a shorter or a longer struct than any one header describes, which is why the layout is
// ours and not the size of a header's struct.
struct TcpInfoLayout {
    static constexpr size_t kRtt = 68;             // u32 tcpi_rtt (us)
    static constexpr size_t kRttVar = 72;          // u32 tcpi_rttvar (us)
    static constexpr size_t kSndCwnd = 80;         // u32 tcpi_snd_cwnd
    static constexpr size_t kTotalRetrans = 100;   // u32 tcpi_total_retrans
    static constexpr size_t kBytesReceived = 128;  // u64 tcpi_bytes_received
    static constexpr size_t kSegsOut = 136;        // u32 tcpi_segs_out
    static constexpr size_t kSegsIn = 140;         // u32 tcpi_segs_in
    static constexpr size_t kDeliveryRate = 160;   // u64 tcpi_delivery_rate (bytes/s)
    static constexpr size_t kBytesSent = 200;      // u64 tcpi_bytes_sent (retransmits too)
    static constexpr size_t kBytesRetrans = 208;   // u64 tcpi_bytes_retrans
    // Everything above ends here; what a kernel sends beyond is not read.
    static constexpr size_t kKnownSize = 216;
};

// Fills the TCP counters of `out` from the payload of an INET_DIAG_INFO attribute of
// `length` bytes: a counter is set, and its field bit, only when the payload holds it whole.
void ReadTcpInfo(const uint8_t* payload, size_t length, SocketTraffic& out);
// The drops of an INET_DIAG_SKMEMINFO payload (u32 values), when it holds them.
void ReadSkMemInfo(const uint8_t* payload, size_t length, SocketTraffic& out);
// The congestion control name of an INET_DIAG_CONG payload (a C string, perhaps without
// its end), as a CongestionNames id.
void ReadCongestion(const uint8_t* payload, size_t length, SocketTraffic& out);

}  // namespace platform::linux_impl
