#pragma once
// The largest answer body taken from each outside peer, all in one place. A body past its
// limit is cut off in transfer and read as a failed request (status 0, the limit named), never
// parsed in part. Each limit is well above anything its peer sends, and small enough that any
// body within it is read in a fraction of a second (bench_json prints the figures).
#include <cstddef>

namespace zv {

inline constexpr size_t kMiB = size_t{1} << 20;
// The relay's queue ("fila.php"): a poll's messages.
inline constexpr size_t kCorpoMaximoFila = 4 * kMiB;
// The model's answer through the relay ("ia.php").
inline constexpr size_t kCorpoMaximoIA = 4 * kMiB;
// The WhatsApp gateway (state, sends, the QR code's PNG in base64), and the relay's simulator
// that stands in for it.
inline constexpr size_t kCorpoMaximoGateway = 2 * kMiB;
// The payment providers (Efí, PagBank, Mercado Pago).
inline constexpr size_t kCorpoMaximoPagamentos = 1 * kMiB;

}  // namespace zv
