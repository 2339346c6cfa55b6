// Writes the alarm sound: a short two-tone chime, 16-bit mono PCM WAV, made from scratch so the
// program ships no sound it did not make itself.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace {

void put16(std::vector<unsigned char> &out, uint16_t v)
{
    out.push_back(v & 0xFF);
    out.push_back(v >> 8);
}

void put32(std::vector<unsigned char> &out, uint32_t v)
{
    put16(out, v & 0xFFFF);
    put16(out, v >> 16);
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT.wav\n", argv[0]);
        return 2;
    }
    constexpr int rate = 22050;
    constexpr double pi = 3.14159265358979323846;
    std::vector<int16_t> samples;
    // Three short pulses alternating 880 Hz and 660 Hz, each with a soft attack and decay.
    for (int pulse = 0; pulse < 3; ++pulse) {
        const double freq = pulse % 2 == 0 ? 880.0 : 660.0;
        const int length = rate * 22 / 100;
        for (int i = 0; i < length; ++i) {
            const double t = double(i) / rate;
            const double envelope = std::min(1.0, i / (rate * 0.01)) * std::exp(-3.0 * t);
            const double v = std::sin(2 * pi * freq * t) + 0.3 * std::sin(4 * pi * freq * t);
            samples.push_back(int16_t(v * envelope * 0.45 * 32767));
        }
        samples.insert(samples.end(), rate * 6 / 100, 0);
    }

    std::vector<unsigned char> out;
    const uint32_t dataBytes = uint32_t(samples.size() * 2);
    for (char c : {'R', 'I', 'F', 'F'})
        out.push_back(c);
    put32(out, 36 + dataBytes);
    for (char c : {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '})
        out.push_back(c);
    put32(out, 16);
    put16(out, 1); // PCM
    put16(out, 1); // mono
    put32(out, rate);
    put32(out, rate * 2);
    put16(out, 2);
    put16(out, 16);
    for (char c : {'d', 'a', 't', 'a'})
        out.push_back(c);
    put32(out, dataBytes);
    for (int16_t s : samples)
        put16(out, uint16_t(s));

    FILE *f = std::fopen(argv[1], "wb");
    if (!f || std::fwrite(out.data(), 1, out.size(), f) != out.size() || std::fclose(f) != 0) {
        std::fprintf(stderr, "cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
