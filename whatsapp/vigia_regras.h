#pragma once
// The session watch's rules over plain values: which hours count, which failures are worth a
// line, what a state change writes. No I/O here.
#include <string>

namespace zv {

// The watch hours are the hours h of the day with inicio <= h < fim (fim may be 24). A start
// not below the end leaves no hour inside, which switches the stuck-session check off.
bool NoHorarioDeVigia(int hora, int inicio, int fim);

// A state check that got no usable state is logged the 1st time in a row and then every 20th,
// so a gateway down for hours writes a handful of lines, not one every 30 seconds.
bool RegistrarFalhaDeEstado(int falhasSeguidas);

// The log line of a state the gateway reported.
std::string LinhaEstadoWhats(const std::string& estado);

// Gateways of the newer major version register the restart as POST and answer a PUT to that
// path with one of these; the same request then goes once more as POST.
bool ReinicioPedePost(int statusPut);

}  // namespace zv
