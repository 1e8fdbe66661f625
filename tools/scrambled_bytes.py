"""The xorshift32 keystream that scrambles the plug-in's embedded data, and the C++ byte rows that
hold it. The plug-in undoes it with the same keystream (the model instructions' unpacker and the
asset pack), so a change here must be made there too."""


def keystream(seed: int, n: int):
    state = seed
    for _ in range(n):
        state ^= (state << 13) & 0xFFFFFFFF
        state ^= state >> 17
        state ^= (state << 5) & 0xFFFFFFFF
        yield state & 0xFF


def scramble(data: bytes, seed: int) -> bytes:
    return bytes(b ^ k for b, k in zip(data, keystream(seed, len(data))))


def byte_rows(data: bytes) -> str:
    """Unsigned char initialiser rows, 24 bytes to a row."""
    return "\n".join("    " + ", ".join(str(b) for b in data[i:i + 24]) + "," for i in range(0, len(data), 24))
