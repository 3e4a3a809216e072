// Narrowing a double to single precision with a defined result, for the
// values the device takes as floats.
#pragma once

namespace rezuz {

// To single precision, with the result the conversion instruction gives
// where a plain cast is undefined: a value that rounds beyond the float
// range gives infinity of its sign.
float toSingle(double value);

}  // namespace rezuz
