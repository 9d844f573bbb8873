// Backup time through Cofrix against the server's own tool (gbak through the service manager)
// on the same database. Usage: bench_cofrix [size in MB, default 1024] [timed rounds, default 3]
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "backup/cofrix.h"
#include "tests/support/banco_teste.h"

namespace fs = std::filesystem;
using Relogio = std::chrono::steady_clock;

namespace {

double Segundos(Relogio::time_point ini) {
    return std::chrono::duration<double>(Relogio::now() - ini).count();
}

double Mediana(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

long long Tamanho(const std::string& arquivo) {
    struct stat st {};
    return ::stat(arquivo.c_str(), &st) == 0 ? static_cast<long long>(st.st_size) : -1;
}

}  // namespace

int main(int argc, char** argv) {
    const long long megas = argc > 1 ? std::atoll(argv[1]) : 1024;
    const int rodadas = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
    if (!zvt::ServidorDisponivel()) {
        std::fprintf(stderr, "No Firebird server on 127.0.0.1 (ZV_FB_HOST/ZV_FB_PORTA).\n");
        return 2;
    }
    const zvt::Servidor srv = zvt::ServidorLocal();
    const std::string pasta = zvt::PastaTemporaria("bench-cofrix");
    const std::string banco = pasta + "/bench.fdb";

    // ~1 KB rows that the record compression cannot shrink, inserted by the server itself.
    std::printf("Filling a database of about %lld MB...\n", megas);
    std::fflush(stdout);
    const auto iniEncher = Relogio::now();
    {
        zv::ParametrosConexao p;
        p.servidor = srv.host;
        p.porta = srv.porta;
        p.banco = banco;
        p.senha = srv.senha;
        auto con = zv::Conexao::CriarBanco(zvt::Biblioteca(), p, "WIN1252", 8192);
        con->Executar("CREATE TABLE CARGA (ID BIGINT NOT NULL, TEXTO VARCHAR(1000))");
        const long long linhas = megas * 1024 * 1024 / 1100;
        const long long bloco = 50000;
        for (long long feito = 0; feito < linhas; feito += bloco) {
            const long long n = std::min(bloco, linhas - feito);
            con->Executar("EXECUTE BLOCK AS DECLARE I BIGINT = 0; BEGIN WHILE (I < " + std::to_string(n) +
                          ") DO BEGIN INSERT INTO CARGA (ID, TEXTO) VALUES (" + std::to_string(feito) +
                          " + :I, LPAD('', 1000, UUID_TO_CHAR(GEN_UUID()))); I = I + 1; END END");
        }
    }
    std::printf("Database: %.1f MB in %.1f s\n", Tamanho(banco) / 1048576.0, Segundos(iniEncher));

    // Cofrix from its own program folder, as the store runs it.
    const std::string programa = pasta + "/programa/";
    fs::create_directories(programa);
    zvt::EscreverArquivo(programa + "Banco.ini", "[BD]\nIP=" + srv.host + "/" + srv.porta + "\nPath=" + banco +
                                                     "\nUser=SYSDBA\nPassword=" + srv.senha + "\n");
    const std::string gbakArquivo = pasta + "/gbak.fbk";
    const std::string gbak = "ISC_USER=SYSDBA ISC_PASSWORD='" + srv.senha + "' gbak -b -se " + srv.host + "/" +
                             srv.porta + ":service_mgr '" + banco + "' '" + gbakArquivo + "'";

    // The same request as Cofrix's (verbose lines read one by one), for a like-for-like figure.
    const std::string gbakVerboso = gbak + " -v > /dev/null";

    std::vector<double> tCofrix, tGbak, tGbakV;
    long long bytesCofrix = 0, bytesGbak = 0;
    // Round 0 warms the server's and the system's caches (the first read of fresh pages also
    // writes them back) and is not counted.
    for (int r = 0; r <= rodadas; ++r) {
        // Alternating the order keeps the page cache from favouring one side.
        for (int lado = 0; lado < 3; ++lado) {
            if (lado == 2) {
                fs::remove(gbakArquivo);
                const auto ini = Relogio::now();
                const int rc = std::system(gbakVerboso.c_str());
                tGbakV.push_back(Segundos(ini));
                if (rc != 0) {
                    std::fprintf(stderr, "gbak -v failed (%d)\n", rc);
                    return 1;
                }
            } else if ((lado == 0) == (r % 2 == 0)) {
                fs::remove_all(programa + "Backup");
                zv::TCofrix cofrix(programa);
                cofrix.LerConfig();
                const auto ini = Relogio::now();
                const bool ok = cofrix.FazerBackup();
                tCofrix.push_back(Segundos(ini));
                if (!ok) {
                    std::fprintf(stderr, "Cofrix backup failed; see %sCofrix.log\n", programa.c_str());
                    return 1;
                }
                for (const auto& e : fs::directory_iterator(programa + "Backup"))
                    bytesCofrix = static_cast<long long>(e.file_size());
            } else {
                fs::remove(gbakArquivo);
                const auto ini = Relogio::now();
                const int rc = std::system(gbak.c_str());
                tGbak.push_back(Segundos(ini));
                if (rc != 0) {
                    std::fprintf(stderr, "gbak failed (%d)\n", rc);
                    return 1;
                }
                bytesGbak = Tamanho(gbakArquivo);
            }
        }
        std::printf("round %d%s: cofrix %.2f s, gbak %.2f s, gbak -v %.2f s\n", r, r == 0 ? " (warm-up)" : "",
                    tCofrix.back(), tGbak.back(), tGbakV.back());
        std::fflush(stdout);
        if (r == 0) tCofrix.clear(), tGbak.clear(), tGbakV.clear();
    }
    const double mc = Mediana(tCofrix), mg = Mediana(tGbak), mv = Mediana(tGbakV);
    std::printf("Backup file: cofrix %.1f MB, gbak %.1f MB\n", bytesCofrix / 1048576.0, bytesGbak / 1048576.0);
    std::printf("Median of %d rounds: cofrix %.2f s, gbak %.2f s, gbak -v %.2f s\n", rodadas, mc, mg, mv);
    std::printf("Ratio cofrix/gbak %.3f, cofrix/gbak -v %.3f\n", mc / mg, mc / mv);
    zvt::ApagarPasta(pasta);
    return 0;
}
