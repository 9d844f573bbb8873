// The Windows pieces behind plataforma/: the named mutex and event between two real processes
// (what they do within one is in tests/plataforma/sistema_contrato_test.cpp),
// the Run value, the registry and DPAPI credentials, a program folder with accents, and the
// Firebird client loader's choices and messages with stand-in DLLs.
#include <windows.h>
#include <dpapi.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "common/arquivo_log.h"
#include "common/ini.h"
#include "common/texto.h"
#include "engine/conexao_banco.h"
#include "payments/credenciais.h"
#include "plataforma/cofre.h"
#include "plataforma/plataforma.h"
#include "plataforma/so.h"
#include "plataforma/windows/sistema_windows.h"
#include "plataforma/windows/texto_windows.h"

namespace fs = std::filesystem;

namespace zv {
namespace {

std::string Unico(const std::string& base) {
    return base + "_" + std::to_string(::GetCurrentProcessId()) + "_" + std::to_string(::GetTickCount64());
}

template <class F>
bool Aguardar(F&& condicao, int ms = 10000) {
    const auto fim = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < fim) {
        if (condicao()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return condicao();
}

// This test program started again as the other process: it holds the lock `nome` and the
// signal `nome`_fim, and ends when that signal is raised.
struct Filho {
    PROCESS_INFORMATION pi{};
    explicit Filho(const std::string& nome) {
        std::wstring linha = L"\"" + win::Largo(so::ProgramaAtual()) + L"\" --segurar " + win::Largo(nome);
        STARTUPINFOW si{};
        si.cb = sizeof si;
        if (!::CreateProcessW(nullptr, linha.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi))
            pi = {};
    }
    bool Iniciado() const { return pi.hProcess != nullptr; }
    // Exit code, or -1 when it did not end in time.
    int Esperar(int ms) {
        if (::WaitForSingleObject(pi.hProcess, ms) != WAIT_OBJECT_0) return -1;
        DWORD c = 0;
        ::GetExitCodeProcess(pi.hProcess, &c);
        return static_cast<int>(c);
    }
    void Matar() { ::TerminateProcess(pi.hProcess, 9); }
    ~Filho() {
        if (pi.hProcess) {
            ::TerminateProcess(pi.hProcess, 9);
            ::CloseHandle(pi.hProcess);
            ::CloseHandle(pi.hThread);
        }
    }
};

int Segurar(const std::string& nome) {
    ISistema& s = SistemaAtual();
    auto trava = s.Trava(nome);
    bool existia = false;
    std::string erro;
    if (!trava->Criar(existia, erro) || existia || !trava->Possuir(0)) return 3;
    auto fim = s.Sinal(nome + "_fim");
    if (!fim->Criar(erro)) return 4;
    return Aguardar([&] { return fim->Sinalizado(); }, 30000) ? 0 : 5;
}

bool Existe(const std::string& nome) {
    auto t = SistemaAtual().Trava(nome);
    bool existia = false;
    std::string erro;
    return t->Criar(existia, erro) && existia;
}

TEST(TravaWindows, OutroProcessoSeguraEDepoisLibera) {
    const std::string nome = Unico("Zelvora_InstanciaUnica");
    Filho filho(nome);
    ASSERT_TRUE(filho.Iniciado());
    ASSERT_TRUE(Aguardar([&] { return Existe(nome); }));

    ISistema& s = SistemaAtual();
    auto trava = s.Trava(nome);
    bool existia = false;
    std::string erro;
    ASSERT_TRUE(trava->Criar(existia, erro)) << erro;
    EXPECT_TRUE(existia);
    EXPECT_FALSE(trava->Possuir(200));  // held by the other process

    // The restart signal, raised from here, ends the other one; its mutex is then ours.
    ResultadoSinal r = ResultadoSinal::NaoAberto;
    ASSERT_TRUE(Aguardar([&] { return (r = s.Sinalizar(nome + "_fim", erro)) == ResultadoSinal::Enviado; }))
        << static_cast<int>(r) << " " << erro;
    EXPECT_EQ(filho.Esperar(10000), 0);
    EXPECT_TRUE(trava->Possuir(5000));
    trava->Liberar();
    EXPECT_FALSE(Existe(nome));
}

TEST(TravaWindows, DonoMortoLiberaATrava) {
    const std::string nome = Unico("DravSoft_Cofrix_Unico");
    Filho filho(nome);
    ASSERT_TRUE(filho.Iniciado());
    ASSERT_TRUE(Aguardar([&] { return Existe(nome); }));
    auto trava = SistemaAtual().Trava(nome);
    bool existia = false;
    std::string erro;
    ASSERT_TRUE(trava->Criar(existia, erro));
    filho.Matar();  // abandoned, never released
    EXPECT_TRUE(trava->Possuir(5000));
}

// Seen by every session of the computer, so that a service and a desktop copy meet (the
// signal's behaviour is in tests/plataforma/sistema_contrato_test.cpp).
TEST(SinalWindows, NomeGlobal) {
    EXPECT_EQ(windows_::NomeGlobal("Zelvora_Reiniciar"), "Global\\Zelvora_Reiniciar");
}

std::wstring ValorRun(const std::string& nome) {
    wchar_t buf[1024];
    DWORD tam = sizeof buf;
    if (::RegGetValueW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Run",
                       win::Largo(nome).c_str(), RRF_RT_REG_SZ, nullptr, buf, &tam) != ERROR_SUCCESS)
        return L"<nenhum>";
    return buf;
}

TEST(AutoInicioWindows, ValorNaChaveRun) {
    const std::string app = Unico("ZelvoraTeste");
    auto a = SistemaAtual().AutoInicio(app);
    EXPECT_FALSE(a->Ligado());
    const std::string programa = "C:\\Farmácia\\Sistema\\zelvora.exe";
    ASSERT_TRUE(a->Definir(true, programa));
    EXPECT_TRUE(a->Ligado());
    EXPECT_EQ(ValorRun(app), L"\"C:\\Farm\u00e1cia\\Sistema\\zelvora.exe\"");
    ASSERT_TRUE(a->Definir(false, programa));
    EXPECT_FALSE(a->Ligado());
    EXPECT_EQ(ValorRun(app), L"<nenhum>");
    EXPECT_TRUE(a->Definir(false, programa));  // already off
}

// Writes an entry the way the README's PowerShell recipe does: the text as UTF-16LE,
// protected for the current user, in a REG_BINARY value.
void GravarCredencial(const std::string& chave, const std::wstring& texto, DWORD tipo = REG_BINARY) {
    DATA_BLOB entrada{static_cast<DWORD>(texto.size() * sizeof(wchar_t)),
                      reinterpret_cast<BYTE*>(const_cast<wchar_t*>(texto.data()))};
    DATA_BLOB saida{};
    ASSERT_TRUE(::CryptProtectData(&entrada, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &saida));
    HKEY k = nullptr;
    ASSERT_EQ(::RegCreateKeyExW(HKEY_CURRENT_USER, win::Largo(chave).c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr,
                                &k, nullptr),
              ERROR_SUCCESS);
    ASSERT_EQ(::RegSetValueExW(k, L"Credenciais", 0, tipo, saida.pbData, saida.cbData), ERROR_SUCCESS);
    ::RegCloseKey(k);
    ::LocalFree(saida.pbData);
}

void GravarBruto(const std::string& chave, const std::string& bytes) {
    HKEY k = nullptr;
    ::RegCreateKeyExW(HKEY_CURRENT_USER, win::Largo(chave).c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &k, nullptr);
    ::RegSetValueExW(k, L"Credenciais", 0, REG_BINARY, reinterpret_cast<const BYTE*>(bytes.data()),
                     static_cast<DWORD>(bytes.size()));
    ::RegCloseKey(k);
}

TEST(CofreWindows, RegistroEDpapi) {
    // A CNPJ of this run only, under the real application name, removed at the end.
    const std::string cnpj = std::to_string(10000000000000ULL + ::GetCurrentProcessId() % 1000000);
    const std::string base = "Software\\DravSoft\\Zelvora\\";
    const std::string efi = base + "EfiCartaoHomologacao\\" + cnpj;
    const std::string pagbank = base + "PagBankCartaoHomologacao\\" + cnpj;
    struct Limpar {
        std::string a, b;
        ~Limpar() {
            ::RegDeleteKeyW(HKEY_CURRENT_USER, win::Largo(a).c_str());
            ::RegDeleteKeyW(HKEY_CURRENT_USER, win::Largo(b).c_str());
        }
    } limpar{efi, pagbank};

    CofreDoSistema cofre;
    std::string id = "velho", segredo = "velho", token;
    EXPECT_FALSE(LerCredenciaisEfi(cofre, cnpj, id, segredo));  // no key at all
    EXPECT_EQ(id, "");

    GravarCredencial(efi, L"Client_Id_ção\r\nClient_Secret_😀\nsegunda linha");
    EXPECT_TRUE(LerCredenciaisEfi(cofre, cnpj, id, segredo));
    EXPECT_EQ(id, "Client_Id_ção\r");
    EXPECT_EQ(segredo, "Client_Secret_😀\nsegunda linha");

    GravarCredencial(pagbank, L"\nTOKEN-SEM-PRIMEIRA-LINHA");
    EXPECT_FALSE(LerTokenPagBank(cofre, cnpj, token));
    GravarCredencial(pagbank, L"x\nTOKEN-PAGBANK");
    EXPECT_TRUE(LerTokenPagBank(cofre, cnpj, token));
    EXPECT_EQ(token, "TOKEN-PAGBANK");

    // Not a blob of this user: the system's refusal, not "nothing stored".
    GravarBruto(efi, "isto nao e um blob do DPAPI");
    EXPECT_THROW(LerCredenciaisEfi(cofre, cnpj, id, segredo), ErroCredenciais);
    EXPECT_EQ(segredo, "");
    // A value of the wrong type is an error of the read.
    GravarCredencial(efi, L"id\nsegredo", REG_SZ);
    EXPECT_THROW(LerCredenciaisEfi(cofre, cnpj, id, segredo), ErroCredenciais);
}

// A folder of this test under the temporary folder, with accents in its name.
fs::path PastaComAcentos() {
    wchar_t temp[MAX_PATH];
    ::GetTempPathW(MAX_PATH, temp);
    fs::path p = fs::path(temp) / (L"Farm\u00e1cia S\u00e3o Jo\u00e3o " + std::to_wstring(::GetCurrentProcessId()) +
                                   L"_" + std::to_wstring(::GetTickCount64())) /
                 L"Sistema";
    fs::create_directories(p);
    return p;
}

TEST(CaminhosWindows, PastaComAcentos) {
    const fs::path p = PastaComAcentos();
    const std::string pasta = so::TextoDoCaminho(p) + "\\";
    ASSERT_NE(pasta.find("Farmácia São João"), std::string::npos);

    // Banco.ini as the ERP writes it: ANSI 1252, CR LF; read, and written back the same.
    {
        std::ofstream f(p / L"Banco.ini", std::ios::binary);
        f << "[BD]\r\nPath=C:\\Farm\xE1" "cia\\DADOS.FDB\r\nIP=127.0.0.1\r\n";
    }
    ASSERT_TRUE(ArquivoExiste(pasta + "Banco.ini"));
    const ConfigBanco cfg = LerBancoIni(pasta + "Banco.ini", "x");
    EXPECT_EQ(cfg.path, "C:\\Farmácia\\DADOS.FDB");
    ArquivoIni ini(pasta + "Banco.ini");
    ini.EscreverTexto("BD", "Obs", "ação");
    std::string bruto;
    {
        // Closed before the folder goes: Windows refuses to remove a file that is open.
        std::ifstream f(p / L"Banco.ini", std::ios::binary);
        bruto.assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
    }
    EXPECT_NE(bruto.find("Obs=a\xE7\xE3o\r\n"), std::string::npos) << bruto;
    EXPECT_NE(bruto.find("Farm\xE1" "cia"), std::string::npos);

    // The day log in a Logs folder made there.
    ASSERT_TRUE(AcrescentarAoLog(pasta + "Logs", "Zelvora_20260503.log", "linha ç\r\n"));
    EXPECT_TRUE(fs::is_regular_file(p / L"Logs" / L"Zelvora_20260503.log"));

    // The program folder given by the environment, as UTF-16.
    ::SetEnvironmentVariableW(L"ZV_PASTA_TESTE", p.c_str());
    EXPECT_EQ(PastaDoPrograma("ZV_PASTA_TESTE"), pasta);
    ::SetEnvironmentVariableW(L"ZV_PASTA_TESTE", nullptr);

    const std::string exe = so::ProgramaAtual();
    EXPECT_EQ(Minusculas(exe.substr(exe.size() - 4)), ".exe") << exe;
    EXPECT_EQ(PastaDoExecutavel().back(), '\\');
    fs::remove_all(p.parent_path());
}

TEST(CaminhosWindows, NomesComPasta) {
    for (const char* s : {"C:fbclient.dll", "C:\\Firebird\\fbclient.dll", "..\\fbclient.dll", "dll/fbclient.dll"})
        EXPECT_TRUE(so::NomeComPasta(s)) << s;
    EXPECT_FALSE(so::NomeComPasta("fbclient.dll"));
}

// A 64-bit DLL built with this test, without fb_get_master_interface; copied with its PE
// header's machine changed to i386 it stands for a 32-bit fbclient.dll.
fs::path DllSubstituta() { return so::Caminho(so::ProgramaAtual()).parent_path() / L"zv_dll_substituta.dll"; }

void Copiar32Bits(const fs::path& de, const fs::path& para) {
    std::ifstream f(de, std::ios::binary);
    std::string b((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    uint32_t pe = 0;
    std::memcpy(&pe, b.data() + 0x3c, 4);
    b[pe + 4] = static_cast<char>(0x4c);
    b[pe + 5] = static_cast<char>(0x01);
    std::ofstream(para, std::ios::binary) << b;
}

TEST(ClienteFirebirdWindows, EscolhasEMensagens) {
    ASSERT_TRUE(fs::exists(DllSubstituta())) << DllSubstituta().string();
    const fs::path p = PastaComAcentos();
    const std::string pasta = so::TextoDoCaminho(p) + "\\";
    std::ofstream(p / L"Banco.ini", std::ios::binary) << "[BD]\r\nIP=127.0.0.1\r\nPath=loja.fdb\r\n";

    TAmbiente amb;
    amb.FPasta = pasta;
    TBibliotecaBanco libs;
    libs.FLibsDoSistema.clear();  // the test prefix has none; only the program folder is tried
    auto erro = [&] {
        try {
            ConectarBanco(amb, libs);
        } catch (const ErroBanco& e) {
            return std::string(e.what());
        }
        return std::string("conectou");
    };

    // None there: the status names the three files it looked for, in order.
    std::string m = erro();
    EXPECT_EQ(m.find("Não foi possível conectar ao banco com nenhuma biblioteca do Firebird."), 0u) << m;
    const size_t a = m.find("fbclient.dll: não encontrada"), b = m.find("fbclient_50.dll: não encontrada"),
                 c = m.find("fbclient25.dll: não encontrada");
    EXPECT_TRUE(a != std::string::npos && b != std::string::npos && c != std::string::npos && a < b && b < c) << m;

    // A 32-bit fbclient.dll, and a DLL that is not a Firebird client.
    Copiar32Bits(DllSubstituta(), p / L"fbclient.dll");
    fs::copy_file(DllSubstituta(), p / L"fbclient_50.dll");
    m = erro();
    EXPECT_NE(m.find("\r\nfbclient.dll é de 32 bits; instale o cliente de 64 bits do Firebird 3 ou mais novo"),
              std::string::npos)
        << m;
    EXPECT_NE(m.find("\r\nfbclient_50.dll: não é uma biblioteca do Firebird que possa ser carregada"),
              std::string::npos)
        << m;
    EXPECT_NE(m.find("sem fb_get_master_interface"), std::string::npos) << m;

    // VendorLib with a drive and folder is used as it is.
    std::ofstream(p / L"Banco.ini", std::ios::binary)
        << "[BD]\r\nIP=127.0.0.1\r\nPath=loja.fdb\r\nVendorLib=" << pasta << "fbclient.dll\r\n";
    m = erro();
    EXPECT_NE(m.find("fbclient.dll é de 32 bits"), std::string::npos) << m;
    EXPECT_EQ(m.find("fbclient_50.dll"), std::string::npos) << m;
    fs::remove_all(p.parent_path());
}

}  // namespace
}  // namespace zv

int main(int argc, char** argv) {
    if (argc == 3 && std::string(argv[1]) == "--segurar") return zv::Segurar(argv[2]);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
