#pragma once
// What a UART receiving at one rate makes of bytes a UART sent at another.
//
// The model. The sender puts each byte on the line as a frame of ten bits, each 1/senderBaud
// seconds long: a start bit (low), the eight data bits least significant first, a stop bit (high).
// The bytes of one burst follow each other without a gap; before and after the burst the line
// idles high (mark). The receiver waits for a falling edge (high to low), then samples the line in
// the middle of each of its own bit times: the start bit half a bit after the edge (still high
// there: a glitch, and it waits for the next falling edge), the data bits at 1.5 ... 8.5 bits and
// the stop bit at 9.5 bits. A stop bit read low is a framing error: the byte is dropped. After the
// stop bit's sample the receiver waits for the next falling edge; a line that is low then must go
// high first. At the same rate every byte passes unchanged; a few per cent apart they still pass.
#include <cstdint>
#include <span>
#include <vector>

namespace zelk::sim {

// The bytes a receiver at receiverBaud takes from one burst sent at senderBaud (both above 0),
// framing errors dropped.
std::vector<std::uint8_t> ReceiveAtRate(std::span<const std::uint8_t> burst, int senderBaud,
                                        int receiverBaud);

} // namespace zelk::sim
