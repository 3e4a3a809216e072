// Throughput of the table-driven checksum beside the bit-by-bit definition,
// over the frame sizes the link uses and a long buffer.
#include <benchmark/benchmark.h>

#include <vector>

#include "crc16.h"

namespace {

std::vector<std::uint8_t> payload(std::size_t size) {
    std::vector<std::uint8_t> bytes(size);
    for (std::size_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<std::uint8_t>(i * 131 + 7);
    }
    return bytes;
}

template <std::uint16_t (*Crc)(const std::uint8_t*, std::size_t)>
void crcThroughput(benchmark::State& state) {
    const auto bytes = payload(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        benchmark::DoNotOptimize(Crc(bytes.data(), bytes.size()));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}

BENCHMARK(crcThroughput<rezuz::crc16Modbus>)->Name("crc16Modbus/table")->Arg(6)->Arg(13)->Arg(4096);
BENCHMARK(crcThroughput<rezuz::crc16ModbusBitwise>)
    ->Name("crc16Modbus/bitwise")
    ->Arg(6)
    ->Arg(13)
    ->Arg(4096);

}  // namespace
