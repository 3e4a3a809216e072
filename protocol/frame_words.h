// A frame in Russian words, as the traffic window shows it: one short line
// for a request or a reply, Modbus or service, and the address column.
// Accepts any bytes: a Modbus layout with a wrong checksum is a damaged
// frame, bytes that fit no layout are a scrap or noise.
#pragma once

#include <optional>
#include <string>

#include "frame_parser.h"

namespace rezuz {

// "адрес 5, чтение 0x0001..0x0003", "ответ: чётность Нет, адрес 5, 9600",
// "исключение 0x90 код 1 (конфигурация заблокирована)",
// "AA 08 0D: PV 23.4 °C", "повреждённый кадр (CRC)", "обрывок / шум".
// `answered`: the request a reply answers, when known (frame_parser.h).
std::string describeFrameRu(Bytes frame, FrameDirection direction, Bytes answered = {});

// The slave address a Modbus frame names; none for a service frame and for
// bytes that are no frame.
std::optional<std::uint8_t> frameAddress(Bytes frame);

// What an exception code means to the device, in Russian.
std::string exceptionTextRu(std::uint8_t function, std::uint8_t code);

inline constexpr char kNoiseWords[] = "обрывок / шум";
inline constexpr char kDamagedWords[] = "повреждённый кадр (CRC)";

}  // namespace rezuz
