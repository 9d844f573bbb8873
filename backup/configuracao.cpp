// Cofrix.ini, the checks of the window's save button and Cofrix.log.

#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "backup/cofrix.h"
#include "common/ini.h"
#include "common/texto.h"
#include "plataforma/so.h"

namespace zv {

ConfigCofrix LerConfigCofrix(const std::string& arquivoIni, const std::string& pastaPrograma) {
    const ArquivoIni ini(arquivoIni);
    ConfigCofrix c;
    // Written as 1 or 0; any other number is true, a word is the default.
    c.ativo = ini.LerInteiro("Backup", "Ativo", 1) != 0;
    c.intervaloMin = ini.LerInteiro("Backup", "IntervaloMin", 120);
    c.pasta = ini.LerTexto("Backup", "Pasta", pastaPrograma + "Backup");

    const int qtde = ini.LerInteiro("Copias", "Qtde", 0);
    // A count edited by hand to millions would stall the start: no number past the last
    // "Local" key present can hold a folder.
    int ultimo = 0;
    for (const auto& chave : ini.Chaves("Copias")) {
        if (chave.size() > 5 && IguaisSemCaixa(chave.substr(0, 5), "Local"))
            ultimo = std::max(ultimo, IntOu(chave.substr(5), 0));
    }
    for (int i = 1; i <= std::min(qtde, ultimo); ++i) {
        const std::string local = Aparar(ini.LerTexto("Copias", "Local" + std::to_string(i)));
        if (!local.empty()) c.copias.push_back(local);
    }
    // Files of older versions kept a single folder here.
    if (qtde == 0) {
        const std::string copia = Aparar(ini.LerTexto("Backup", "Copia"));
        if (!copia.empty()) c.copias.push_back(copia);
    }
    c.manterDias = ini.LerInteiro("Backup", "ManterDias", 7);

    if (c.intervaloMin < 5) c.intervaloMin = 5;
    if (c.manterDias < 1) c.manterDias = 1;
    return c;
}

void SalvarConfigCofrix(const std::string& arquivoIni, const ConfigCofrix& c) {
    ArquivoIni ini(arquivoIni);
    ini.EscreverInteiro("Backup", "Ativo", c.ativo ? 1 : 0);
    ini.EscreverInteiro("Backup", "IntervaloMin", c.intervaloMin);
    ini.EscreverTexto("Backup", "Pasta", c.pasta);
    ini.ApagarChave("Backup", "Copia");
    for (const auto& chave : ini.Chaves("Copias")) ini.ApagarChave("Copias", chave);
    ini.EscreverInteiro("Copias", "Qtde", static_cast<int64_t>(c.copias.size()));
    for (size_t i = 0; i < c.copias.size(); ++i)
        ini.EscreverTexto("Copias", "Local" + std::to_string(i + 1), c.copias[i]);
    ini.EscreverInteiro("Backup", "ManterDias", c.manterDias);
}

std::string SenhaPadraoBanco(const std::string& arquivoIni) {
    return ArquivoIni(arquivoIni).LerTexto("BD", "SenhaPadrao", "masterkey");
}

EntradaTela ValidarTela(const std::string& intervalo, const std::string& dias, const std::string& pasta) {
    EntradaTela e;
    e.intervaloMin = IntOu(Aparar(intervalo), 0);
    e.manterDias = IntOu(Aparar(dias), 0);
    e.pasta = Aparar(pasta);
    if (e.intervaloMin <= 4) {
        e.erro = ErroTela::Intervalo;
        e.mensagem = "Informe o intervalo em minutos (minimo 5).";
    } else if (e.manterDias <= 0) {
        e.erro = ErroTela::Dias;
        e.mensagem = "Informe por quantos dias manter os backups (minimo 1).";
    } else if (e.pasta.empty()) {
        e.erro = ErroTela::Pasta;
        e.mensagem = "Informe a pasta dos backups.";
    }
    return e;
}

std::string LinhaLog(TDateTime agora, const std::string& texto) {
    return FormatarDataHora("dd/mm/yyyy hh:nn:ss", agora) + "  " + texto;
}

void AcrescentarLog(const std::string& arquivo, const std::string& linha) {
    std::error_code ec;
    const auto tamanho = std::filesystem::file_size(so::Caminho(arquivo), ec);
    if (!ec && tamanho > static_cast<std::uintmax_t>(kLimiteLog)) {
        const std::string antigo = arquivo + ".old";
        so::Remover(antigo);
        so::Substituir(arquivo, antigo);
    }
    const int fd = so::AbrirAcrescentar(arquivo);
    if (fd < 0) return;
    const std::string texto = linha + "\n";
    so::GravarTudo(fd, texto.data(), texto.size());
    so::Fechar(fd);
}

}  // namespace zv
