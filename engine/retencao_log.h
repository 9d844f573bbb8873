#pragma once
// How long Zelvora keeps its day logs: they hold customers' names, phones and requests, so
// older ones go away ([Log] Dias, 90 by default).
#include <string>
#include <vector>

#include "common/datahora.h"

namespace zv {

constexpr int kDiasDeLogPadrao = 90;

// Of the file names given, the day logs ("Zelvora_yyyymmdd.log") of days more than `dias` days
// before `hoje`. Any other name is never in the answer.
std::vector<std::string> LogsVencidos(const std::vector<std::string>& nomes, TDateTime hoje, int dias);

// Removes those files from `pasta` (the Logs folder); gives the names removed. Never raises.
std::vector<std::string> ApagarLogsVencidos(const std::string& pasta, TDateTime hoje, int dias);

}  // namespace zv
