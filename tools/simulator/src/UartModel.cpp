#include "simulator/UartModel.h"

namespace zelk::sim {

namespace {

// Time is counted in ticks of 1 / (2 * senderBaud * receiverBaud) s, so every bit boundary of the
// sender and every sample point of the receiver (the middle of its bits) is a whole number.
class BitStream {
public:
    BitStream(std::span<const std::uint8_t> burst, int receiverBaud)
        : m_burst(burst), m_bitTicks(2 * std::int64_t(receiverBaud)),
          m_bits(10 * std::int64_t(burst.size())) {}

    // The line level during sender bit k: idle high outside the burst.
    int Bit(std::int64_t k) const {
        if (k < 0 || k >= m_bits) {
            return 1;
        }
        const int position = int(k % 10);
        if (position == 0) {
            return 0;
        }
        if (position == 9) {
            return 1;
        }
        return (m_burst[std::size_t(k / 10)] >> (position - 1)) & 1;
    }
    // The level at tick t.
    int Level(std::int64_t t) const { return Bit(t < 0 ? -1 : t / m_bitTicks); }
    // The first falling edge after tick t, or -1 when the burst has none left.
    std::int64_t NextFallingEdge(std::int64_t t) const {
        for (std::int64_t k = (t < 0 ? 0 : t / m_bitTicks + 1); k < m_bits; ++k) {
            if (Bit(k - 1) == 1 && Bit(k) == 0) {
                return k * m_bitTicks;
            }
        }
        return -1;
    }

private:
    std::span<const std::uint8_t> m_burst;
    std::int64_t m_bitTicks; // one sender bit
    std::int64_t m_bits;
};

} // namespace

std::vector<std::uint8_t> ReceiveAtRate(std::span<const std::uint8_t> burst, int senderBaud,
                                        int receiverBaud) {
    std::vector<std::uint8_t> received;
    if (burst.empty() || senderBaud <= 0 || receiverBaud <= 0) {
        return received;
    }
    const BitStream line(burst, receiverBaud);
    const std::int64_t receiverBit = 2 * std::int64_t(senderBaud);
    const std::int64_t half = senderBaud;
    std::int64_t edge = line.NextFallingEdge(-1);
    while (edge >= 0) {
        const auto sample = [&](int bit) { return edge + bit * receiverBit + half; };
        if (line.Level(sample(0)) != 0) {
            edge = line.NextFallingEdge(sample(0)); // a glitch, not a start bit
            continue;
        }
        int byte = 0;
        for (int bit = 0; bit < 8; ++bit) {
            byte |= line.Level(sample(1 + bit)) << bit;
        }
        if (line.Level(sample(9)) == 1) {
            received.push_back(std::uint8_t(byte));
        }
        edge = line.NextFallingEdge(sample(9));
    }
    return received;
}

} // namespace zelk::sim
