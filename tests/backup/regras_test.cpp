// Host and port of Banco.ini, what counts as this computer, old and newest backups, the schedule,
// the single-instance lock.
#include <gtest/gtest.h>
#include <ibase.h>

#include <algorithm>
#include <cctype>
#include <filesystem>

#include "backup/cofrix.h"
#include "backup/instancia_unica.h"
#include "plataforma/so.h"
#include "tests/backup/apoio_cofrix.h"

using namespace zv;

namespace {

TEST(CofrixHost, PortaDepoisDaBarra) {
    struct Caso {
        const char *ip, *porta, *host, *portaFinal;
    } casos[] = {
        {"localhost/3051", "3050", "localhost", "3051"},
        {"  servidor/3051  ", "3050", "servidor", "3051"},
        {"192.168.0.10/abc", "3052", "192.168.0.10", "3052"},
        {"host/0", "3050", "host", "3050"},
        {"host/-5", "3050", "host", "3050"},
        {"host/", "3050", "host", "3050"},
        {"host/30511234567", "3050", "host", "3050"},  // ten characters: 3051123456 is past int
        {"host/0003051", "3050", "host", "0003051"},
        {"host/3051/x", "3050", "host", "3050"},
        {"", "3055", "", "3055"},
        {"127.0.0.1", "", "127.0.0.1", ""},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.ip);
        const HostPorta hp = SepararHostPorta(c.ip, c.porta);
        EXPECT_EQ(hp.host, c.host);
        EXPECT_EQ(hp.porta, c.portaFinal);
    }
    EXPECT_EQ(TextoServiceManager("localhost", 3051), "localhost/3051:service_mgr");
    EXPECT_EQ(TextoServiceManager("::1", 3050), "[::1]/3050:service_mgr");
    EXPECT_EQ(PortaNumero("3051"), 3051);
    EXPECT_EQ(PortaNumero("abc"), 3050);
    EXPECT_EQ(PortaNumero(""), 3050);
}

TEST(CofrixHost, SoEsteComputadorEhLocal) {
    const std::string nome = "Loja-Caixa01";
    struct Caso {
        std::string host;
        bool local;
    } casos[] = {
        {"", true},          {"  ", true},         {"localhost", true}, {"LocalHost", true},
        {"127.0.0.1", true}, {"::1", true},        {"loja-caixa01", true}, {" LOJA-CAIXA01 ", true},
        {"loja-caixa02", false}, {"192.168.0.10", false}, {"127.0.0.2", false}, {"servidor", false},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE("[" + c.host + "]");
        EXPECT_EQ(ServidorLocal(c.host, nome), c.local);
    }
    // The real name of this machine, in upper case, is local; without a name only the fixed ones are.
    std::string maiusculo = NomeComputador();
    ASSERT_FALSE(maiusculo.empty());
    for (char& ch : maiusculo) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    EXPECT_TRUE(ServidorLocal(maiusculo, NomeComputador()));
    EXPECT_FALSE(ServidorLocal("x", ""));
}

TEST(CofrixArquivos, AntigosSoComPrefixoEExtensaoDeBackup) {
    cfxt::PastaPrograma p;
    const TDateTime agora = AgoraSistema();
    const TDateTime oitoDias = SomarDias(agora, -8), seisDias = SomarDias(agora, -6);
    const struct {
        const char* nome;
        TDateTime quando;
    } arquivos[] = {
        {"DADOS_20250101_0000.fbk", oitoDias}, {"DADOS_20250101_0001.fbk.tmp", oitoDias},
        {"DADOS_velho.FBK", oitoDias},         {"DADOS_20250101_0002.fbk", seisDias},
        {"OUTRO_20250101_0000.fbk", oitoDias}, {"DADOS_notas.txt", oitoDias},
        {"dados_20250101_0000.fbk", oitoDias},
    };
    for (const auto& a : arquivos) {
        cfxt::CriarArquivo(p / a.nome);
        cfxt::DefinirModificacao(p / a.nome, a.quando);
    }
    std::filesystem::create_directories(p / "DADOS_pasta.fbk");
    auto antigos = BackupsAntigos(p.Caminho(), "DADOS_", SomarDias(agora, -7));
    std::sort(antigos.begin(), antigos.end());
    EXPECT_EQ(antigos, (std::vector<std::string>{"DADOS_20250101_0000.fbk", "DADOS_20250101_0001.fbk.tmp",
                                                 "DADOS_velho.FBK"}));

    // The newest .fbk, to the second, ignoring .tmp files and other names.
    cfxt::CriarArquivo(p / "DADOS_novo.fbk.tmp");
    cfxt::CriarArquivo(p / "OUTRO.fbk");
    EXPECT_NEAR(UltimoBackupEm(p.Caminho()), seisDias, 1.0 / 86400);
    EXPECT_EQ(UltimoBackupEm(p / "nao_existe"), 0);
}

class CofrixAgenda : public ::testing::Test {
protected:
    cfxt::PastaPrograma pasta;
    cfxt::RelogioTeste relogio;
    std::shared_ptr<cfxt::ServicoFalso> servico = std::make_shared<cfxt::ServicoFalso>();
    TCofrix c{pasta.Caminho(), servico, &relogio};

    void SetUp() override {
        relogio.agora = SoData(AgoraSistema()) + 0.5;  // today at noon: file times stay near the real clock
        c.LerConfig();
    }
    void BackupDe(TDateTime quando) {
        cfxt::CriarArquivo(c.FPasta + "/DADOS_x.fbk");
        cfxt::DefinirModificacao(c.FPasta + "/DADOS_x.fbk", quando);
    }
};

TEST_F(CofrixAgenda, SemBackupDevidoEmVinteSegundos) {
    c.CalcularProximo();
    EXPECT_EQ(SegundosEntre(relogio.agora, c.Proximo()), 20);
    EXPECT_FALSE(c.BackupDevido());
    relogio.agora = SomarSegundos(relogio.agora, 30);  // the first tick
    EXPECT_TRUE(c.BackupDevido());
    EXPECT_EQ(c.TextoStatus(), "Ultimo backup: nenhum   |   Proximo: " +
                                   FormatarDataHora("dd/mm/yyyy hh:nn", c.Proximo()));
}

TEST_F(CofrixAgenda, BackupRecenteMarcaOProximoPelaIdadeDoArquivo) {
    const TDateTime ultimo = SomarMinutos(relogio.agora, -30);
    BackupDe(ultimo);
    c.CalcularProximo();
    EXPECT_EQ(MinutosEntre(relogio.agora, c.Proximo()), 90);
    EXPECT_EQ(c.TextoStatus(), "Ultimo backup: " + FormatarDataHora("dd/mm/yyyy hh:nn", ultimo) +
                                   "   |   Proximo: " + FormatarDataHora("dd/mm/yyyy hh:nn", c.Proximo()));
    relogio.agora = SomarMinutos(relogio.agora, 89);
    EXPECT_FALSE(c.BackupDevido());
    relogio.agora = SomarMinutos(relogio.agora, 1);
    EXPECT_TRUE(c.BackupDevido());

    // A shorter interval saved: newest backup + new interval, or 20 s ahead when that is past.
    relogio.agora = SomarMinutos(ultimo, 30);
    ASSERT_EQ(c.SalvarDaTela(true, {}, "60", "7", c.FPasta).erro, ErroTela::Nenhum);
    EXPECT_EQ(MinutosEntre(ultimo, c.Proximo()), 60);
    ASSERT_EQ(c.SalvarDaTela(true, {}, "10", "7", c.FPasta).erro, ErroTela::Nenhum);
    EXPECT_EQ(SegundosEntre(relogio.agora, c.Proximo()), 20);
}

TEST_F(CofrixAgenda, BackupAtrasadoRodaLogo) {
    BackupDe(SomarMinutos(relogio.agora, -121));
    c.CalcularProximo();
    EXPECT_EQ(SegundosEntre(relogio.agora, c.Proximo()), 20);
}

TEST_F(CofrixAgenda, RunFalhoMarcaUmIntervaloDepoisDoFim) {
    // No Banco.ini: the run is not executed, and the next one is a whole interval away.
    c.CalcularProximo();
    servico->durante = [&] { relogio.agora = SomarMinutos(relogio.agora, 3); };
    EXPECT_FALSE(c.FazerBackup());
    EXPECT_EQ(MinutosEntre(relogio.agora, c.Proximo()), 120);

    cfxt::CriarArquivo(pasta / "Banco.ini", "[BD]\nPath=/x.fdb\n");
    servico->erro = "falhou";
    const TDateTime inicio = relogio.agora;
    EXPECT_FALSE(c.FazerBackup());
    EXPECT_EQ(MinutosEntre(inicio, relogio.agora), 3);
    EXPECT_EQ(MinutosEntre(relogio.agora, c.Proximo()), 120);
}

TEST_F(CofrixAgenda, DesligadoNuncaFicaDevido) {
    c.FAtivo = false;
    c.CalcularProximo();
    relogio.agora = SomarDias(relogio.agora, 1);
    EXPECT_FALSE(c.BackupDevido());
    EXPECT_EQ(c.TextoStatus(), "Backup automatico DESLIGADO.");
}

TEST(CofrixInstancia, SegundaTravaComOMesmoNomeFalha) {
    const std::string nome = "cofrix_teste_" + std::to_string(so::IdProcesso());
    auto a = CriarTravaInstancia(nome);
    auto b = CriarTravaInstancia(nome);
    ASSERT_TRUE(a->Adquirir());
    EXPECT_FALSE(b->Adquirir());
    EXPECT_TRUE(CriarTravaInstancia(nome + "_outro")->Adquirir());
    a->Liberar();
    EXPECT_TRUE(b->Adquirir());
}

// The answers of the service manager while it streams a backup: data is kept in order, lines
// go to progress, and the loop goes on exactly while the server may still send something.
TEST(CofrixServico, LeituraDasRespostasDoServidor) {
    using B = std::vector<unsigned char>;
    auto item = [](unsigned char tag, const std::string& d) {
        B b{tag, static_cast<unsigned char>(d.size() & 0xff), static_cast<unsigned char>(d.size() >> 8)};
        for (char c : d) b.push_back(static_cast<unsigned char>(c));
        return b;
    };
    auto junta = [](std::initializer_list<B> partes) {
        B r;
        for (const auto& p : partes) r.insert(r.end(), p.begin(), p.end());
        return r;
    };
    const B fim{isc_info_end};
    const B truncado{isc_info_truncated};
    const B naoPronto{isc_info_data_not_ready};
    struct Caso {
        const char* nome;
        B resposta;
        bool mais;
        std::string dados, linhas;
    } casos[] = {
        {"dados e mais por vir", junta({item(isc_info_svc_to_eof, "abc"), truncado, fim}), true, "abc", ""},
        {"nada ainda", junta({item(isc_info_svc_to_eof, ""), naoPronto, fim}), true, "", ""},
        // A full answer as the service ends says nothing of what is left: asked again.
        {"dados sem aviso", junta({item(isc_info_svc_to_eof, "xyz"), fim}), true, "xyz", ""},
        {"acabou", junta({item(isc_info_svc_to_eof, ""), fim}), false, "", ""},
        {"linha de progresso", junta({item(isc_info_svc_line, "gbak: ok \n"), fim}), true, "", "gbak: ok|"},
        {"bytes zero no meio", junta({item(isc_info_svc_to_eof, std::string("a\0b", 3)), truncado, fim}), true,
         std::string("a\0b", 3), ""},
    };
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.nome);
        std::string dados, linhas;
        B buf = caso.resposta;
        buf.resize(buf.size() + 16, 0);  // the rest of the buffer, as the client library leaves it
        const bool mais = LerRespostaServico(
            buf.data(), buf.size(), [&](const char* d, size_t n) { dados.append(d, n); },
            [&](const std::string& l) { linhas += l + "|"; });
        EXPECT_EQ(mais, caso.mais);
        EXPECT_EQ(dados, caso.dados);
        EXPECT_EQ(linhas, caso.linhas);
    }
    // An item longer than the answer, or one not asked for, is an error, never data.
    const B cortada = {isc_info_svc_to_eof, 10, 0, 'a', 'b'};
    const B estranha = {isc_info_svc_running, 1, 0, 0, 0};
    for (const B& b : {cortada, estranha}) {
        std::string dados;
        EXPECT_THROW(LerRespostaServico(b.data(), b.size(), [&](const char* d, size_t n) { dados.append(d, n); }, nullptr),
                     std::runtime_error);
        EXPECT_TRUE(dados.empty());
    }
}

}  // namespace
