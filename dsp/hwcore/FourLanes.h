#pragma once

namespace zarvik::dsp
{

/** Four floats side by side in one 128-bit register. */
using FourFloats = float __attribute__ ((vector_size (16)));

/** Turns four rows into four columns, columns[i][q] = rows[q][i]: four delay lines' neighbouring
    taps, loaded one line to a row, become one tap of every line to a register, so that an
    interpolator can run the four lines in lanes. */
inline void transposeFour (const FourFloats (&rows)[4], FourFloats (&columns)[4]) noexcept
{
    const FourFloats t0 = __builtin_shufflevector (rows[0], rows[1], 0, 4, 1, 5);
    const FourFloats t1 = __builtin_shufflevector (rows[0], rows[1], 2, 6, 3, 7);
    const FourFloats t2 = __builtin_shufflevector (rows[2], rows[3], 0, 4, 1, 5);
    const FourFloats t3 = __builtin_shufflevector (rows[2], rows[3], 2, 6, 3, 7);
    columns[0] = __builtin_shufflevector (t0, t2, 0, 1, 4, 5);
    columns[1] = __builtin_shufflevector (t0, t2, 2, 3, 6, 7);
    columns[2] = __builtin_shufflevector (t1, t3, 0, 1, 4, 5);
    columns[3] = __builtin_shufflevector (t1, t3, 2, 3, 6, 7);
}

} // namespace zarvik::dsp
