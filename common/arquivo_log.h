#pragma once
// Log files that only their owner can read: customer texts, phones and gateway answers end up
// in them. The system-specific part lives in plataforma/so.h.
#include <string>

namespace zv {

// Opens the file nome inside pasta for appending, creating the folder (0700, parents as
// needed) and the file (0600) when missing; an existing folder or file of ours that is open to
// others is narrowed to those modes. A link at the folder's or the file's name is refused (so a
// planted link never sends the lines elsewhere), and so is anything that is not a regular file.
// Gives the descriptor (close it with so::Fechar), or -1 with errno set.
int AbrirArquivoLog(const std::string& pasta, const std::string& nome);

// Appends the bytes to that file: opened, written and closed in one call. False when any step
// failed; never throws.
bool AcrescentarAoLog(const std::string& pasta, const std::string& nome, const std::string& bytes);

// A system error (errno) in words for the store: "permissão negada", "disco cheio", ...
std::string DescreverErroSistema(int erro);

// Why a program can not keep its files in `pasta`: a file cannot be created there (the ini
// files are rewritten through a new file beside them), or the log `nomeLog` cannot be opened in
// its folder `pastaLogs`. Empty when both work. Tries for real, leaving nothing behind but the
// log file (created empty when missing).
std::string MotivoSemGravacao(const std::string& pasta, const std::string& pastaLogs, const std::string& nomeLog);

}  // namespace zv
