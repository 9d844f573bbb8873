#include "common/banco.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <mutex>
#include <type_traits>
#include <unordered_map>
#include <utility>

#include <firebird/Interface.h>

#include "common/texto.h"
#include "plataforma/so.h"

using namespace Firebird;

namespace zv {

namespace {

using FnMaster = IMaster* (*)();

// Firebird keeps dates as days since 1858-11-17; TDateTime counts from 1899-12-30.
constexpr int kDiasMjdParaDelphi = 15018;

std::string MensagemStatus(IMaster* master, IStatus* st) {
    char buf[2048];
    buf[0] = 0;
    master->getUtilInterface()->formatStatus(buf, sizeof buf, st);
    std::string m(buf);
    while (!m.empty() && (m.back() == '\n' || m.back() == '\r' || m.back() == ' ')) m.pop_back();
    return Substituir(m, "\n", " ");
}

int CodigoSqlStatus(IStatus* st) {
    const intptr_t* v = st->getErrors();
    // isc_arg_gds code; sqlcode would need isc_sqlcode, which lives in the loaded library.
    if (v && v[0] == isc_arg_gds) return static_cast<int>(v[1]);
    return 0;
}

bool CharsetMultibyteOuLivre(const std::string& cs) {
    return cs == "UTF8" || cs == "UNICODE_FSS" || cs == "NONE" || cs == "OCTETS" || cs.empty();
}

// Holds one Firebird object and gives it back on every path, errors included. Objects whose
// own call hands them back on success (close, free, commit, detach) are Soltar()-ed after it.
template <typename T>
class Posse {
public:
    explicit Posse(T* p = nullptr) : p_(p) {}
    ~Posse() {
        if (!p_) return;
        if constexpr (std::is_base_of_v<IReferenceCounted, T>) p_->release();
        else p_->dispose();
    }
    Posse(const Posse&) = delete;
    Posse& operator=(const Posse&) = delete;
    T* operator->() const { return p_; }
    T* get() const { return p_; }
    T* Soltar() {
        T* p = p_;
        p_ = nullptr;
        return p;
    }

private:
    T* p_;
};

// Rolls back with a status of its own; a transaction that cannot even do that is dropped.
void DesfazerSemErro(IMaster* master, ITransaction* t) noexcept {
    IStatus* st = master->getStatus();
    ThrowStatusWrapper s(st);
    try {
        t->rollback(&s);
    } catch (...) {
        t->release();
    }
    st->dispose();
}

}  // namespace

struct EstadoTransacao {
    ITransaction* tra = nullptr;
};

// ---------------------------------------------------------------------------------------------
// Client library

std::shared_ptr<BibliotecaFirebird> BibliotecaFirebird::Carregar(const std::string& caminho) {
    static std::mutex mtx;
    static std::unordered_map<std::string, std::shared_ptr<BibliotecaFirebird>> carregadas;
    std::lock_guard<std::mutex> g(mtx);
    auto it = carregadas.find(caminho);
    if (it != carregadas.end()) return it->second;

    std::string erro;
    bool outraArquitetura = false;
    void* h = so::CarregarBiblioteca(caminho, erro, outraArquitetura);
    if (!h) {
        if (outraArquitetura) throw ErroBibliotecaOutraArquitetura(erro + "; " + so::DicaClienteFirebird());
        throw ErroBanco(erro.empty() ? "não foi possível carregar " + caminho : erro);
    }
    auto fn = reinterpret_cast<FnMaster>(so::SimboloDaBiblioteca(h, "fb_get_master_interface"));
    if (!fn) {
        so::LiberarBiblioteca(h);
        throw ErroBanco(caminho + " não é uma biblioteca cliente do Firebird (sem fb_get_master_interface)");
    }
    IMaster* master = fn();
    if (!master) {
        so::LiberarBiblioteca(h);
        throw ErroBanco(caminho + ": fb_get_master_interface devolveu nulo");
    }
    std::shared_ptr<BibliotecaFirebird> b(new BibliotecaFirebird());
    b->caminho_ = caminho;
    b->handle_ = h;
    b->master_ = master;
    carregadas[caminho] = b;
    return b;
}

std::string ParametrosConexao::TextoConexao() const {
    if (servidor.empty()) return banco;
    // Banco.ini may already carry the port in IP ("host/3051"): that one wins.
    const size_t barra = servidor.find('/');
    std::string host = servidor.substr(0, barra);
    std::string portaUsada = barra == std::string::npos ? porta : servidor.substr(barra + 1);
    // A bare IPv6 address needs its brackets, or its colons read as the path's.
    if (host.find(':') != std::string::npos && host.front() != '[') host = "[" + host + "]";
    return host + (portaUsada.empty() ? "" : "/" + portaUsada) + ":" + banco;
}

// ---------------------------------------------------------------------------------------------
// Named parameters

std::pair<std::string, std::vector<std::string>> TraduzirParametros(const std::string& sql) {
    std::string out;
    std::vector<std::string> nomes;
    out.reserve(sql.size());
    size_t i = 0, n = sql.size();
    auto identInicio = [](char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_'; };
    auto identResto = [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '$';
    };
    while (i < n) {
        char c = sql[i];
        if (c == '\'' || c == '"') {  // literal or quoted identifier; doubled quote escapes
            size_t j = i + 1;
            while (j < n) {
                if (sql[j] == c) {
                    if (j + 1 < n && sql[j + 1] == c) { j += 2; continue; }
                    break;
                }
                ++j;
            }
            size_t fim = std::min(j + 1, n);
            out.append(sql, i, fim - i);
            i = fim;
        } else if (c == '-' && i + 1 < n && sql[i + 1] == '-') {
            size_t j = sql.find('\n', i);
            if (j == std::string::npos) j = n;
            out.append(sql, i, j - i);
            i = j;
        } else if (c == '/' && i + 1 < n && sql[i + 1] == '*') {
            size_t j = sql.find("*/", i + 2);
            j = (j == std::string::npos) ? n : j + 2;
            out.append(sql, i, j - i);
            i = j;
        } else if (c == ':' && i + 1 < n && identInicio(sql[i + 1])) {
            size_t j = i + 1;
            while (j < n && identResto(sql[j])) ++j;
            nomes.push_back(Maiusculas(sql.substr(i + 1, j - i - 1)));
            out += '?';
            i = j;
        } else {
            out += c;
            ++i;
        }
    }
    return {out, nomes};
}

// ---------------------------------------------------------------------------------------------
// WIN1252 safety

std::string ParaWin1252(const std::string& utf8) {
    std::string out;
    out.reserve(utf8.size());
    size_t i = 0;
    uint32_t cp = 0;
    while (i < utf8.size()) {
        LerCodigoUtf8(utf8, i, cp);  // an invalid sequence reads as U+FFFD, which becomes "?"
        if (Win1252Tem(cp)) AcrescentarUtf8(out, cp);
        else if (cp != 0xFE0F && cp != 0x200D) out += '?';  // selectors/joiners: the emoji is already "?"
    }
    return out;
}

// ---------------------------------------------------------------------------------------------
// Connection

struct Conexao::Impl {
    IMaster* master = nullptr;
    IStatus* st = nullptr;
    IAttachment* att = nullptr;
    bool sanitizar = true;
    // Explicit transactions still open: rolled back before the attachment goes.
    std::vector<std::weak_ptr<EstadoTransacao>> transacoes;

    ~Impl() {
        if (st) st->dispose();
    }

    [[noreturn]] void Falhar(const FbException& e) {
        throw ErroBanco(MensagemStatus(master, e.getStatus()), CodigoSqlStatus(e.getStatus()));
    }

    ITransaction* Iniciar(ThrowStatusWrapper& s) {
        // Read committed, record versions, wait on locks with a bound so a stuck back office
        // cannot hang the engine.
        Posse<IXpbBuilder> tpb(master->getUtilInterface()->getXpbBuilder(&s, IXpbBuilder::TPB, nullptr, 0));
        tpb->insertTag(&s, isc_tpb_read_committed);
        tpb->insertTag(&s, isc_tpb_rec_version);
        tpb->insertTag(&s, isc_tpb_write);
        tpb->insertTag(&s, isc_tpb_wait);
        tpb->insertInt(&s, isc_tpb_lock_timeout, 15);
        return att->startTransaction(&s, tpb->getBufferLength(&s), tpb->getBuffer(&s));
    }

    // A query's own transaction: read-only read committed. Starting and committing a read-write
    // transaction writes the database header and the transaction's state to disk (forced
    // writes), a few milliseconds each time; the server starts a read-only read-committed one
    // already committed, so a query sees and holds exactly what it did in a read-write one.
    ITransaction* IniciarLeitura(ThrowStatusWrapper& s) {
        Posse<IXpbBuilder> tpb(master->getUtilInterface()->getXpbBuilder(&s, IXpbBuilder::TPB, nullptr, 0));
        tpb->insertTag(&s, isc_tpb_read_committed);
        tpb->insertTag(&s, isc_tpb_rec_version);
        tpb->insertTag(&s, isc_tpb_read);
        return att->startTransaction(&s, tpb->getBufferLength(&s), tpb->getBuffer(&s));
    }

    std::string LerBlob(ThrowStatusWrapper& s, ITransaction* tra, ISC_QUAD* id) {
        Posse<IBlob> blob(att->openBlob(&s, tra, id, 0, nullptr));
        std::string out;
        char buf[32768];
        for (;;) {
            unsigned lidos = 0;
            int r = blob->getSegment(&s, sizeof buf, buf, &lidos);
            if (r == IStatus::RESULT_OK || r == IStatus::RESULT_SEGMENT) out.append(buf, lidos);
            else break;
        }
        blob->close(&s);
        blob.Soltar();
        return out;
    }

    ISC_QUAD CriarBlob(ThrowStatusWrapper& s, ITransaction* tra, const std::string& dados) {
        ISC_QUAD id{};
        Posse<IBlob> blob(att->createBlob(&s, tra, &id, 0, nullptr));
        size_t pos = 0;
        while (pos < dados.size()) {
            unsigned parte = static_cast<unsigned>(std::min<size_t>(32000, dados.size() - pos));
            blob->putSegment(&s, parte, dados.data() + pos);
            pos += parte;
        }
        blob->close(&s);
        blob.Soltar();
        return id;
    }
};

Conexao::Conexao(std::shared_ptr<BibliotecaFirebird> lib, const ParametrosConexao& p)
    : lib_(std::move(lib)), impl_(std::make_unique<Impl>()) {
    impl_->master = lib_->Master();
    impl_->st = impl_->master->getStatus();
    ThrowStatusWrapper s(impl_->st);
    try {
        Posse<IXpbBuilder> dpb(impl_->master->getUtilInterface()->getXpbBuilder(&s, IXpbBuilder::DPB, nullptr, 0));
        dpb->insertString(&s, isc_dpb_user_name, p.usuario.c_str());
        dpb->insertString(&s, isc_dpb_password, p.senha.c_str());
        dpb->insertString(&s, isc_dpb_lc_ctype, p.charset.c_str());
        std::string alvo = p.TextoConexao();
        Posse<IProvider> prov(impl_->master->getDispatcher());
        impl_->att = prov->attachDatabase(&s, alvo.c_str(), dpb->getBufferLength(&s), dpb->getBuffer(&s));
    } catch (const FbException& e) {
        impl_->Falhar(e);
    }
    // The destructor does not run for a constructor that throws: detach here.
    try {
        charsetBanco_ = Aparar(Escalar("SELECT RDB$CHARACTER_SET_NAME FROM RDB$DATABASE").ComoTexto());
    } catch (...) {
        Fechar();
        throw;
    }
    impl_->sanitizar = !CharsetMultibyteOuLivre(charsetBanco_);
}

std::unique_ptr<Conexao> Conexao::CriarBanco(std::shared_ptr<BibliotecaFirebird> lib,
                                             const ParametrosConexao& p,
                                             const std::string& charsetPadrao, int tamanhoPagina) {
    IMaster* master = lib->Master();
    Posse<IStatus> st(master->getStatus());
    ThrowStatusWrapper s(st.get());
    IAttachment* att = nullptr;
    try {
        Posse<IXpbBuilder> dpb(master->getUtilInterface()->getXpbBuilder(&s, IXpbBuilder::DPB, nullptr, 0));
        dpb->insertString(&s, isc_dpb_user_name, p.usuario.c_str());
        dpb->insertString(&s, isc_dpb_password, p.senha.c_str());
        dpb->insertString(&s, isc_dpb_lc_ctype, p.charset.c_str());
        dpb->insertString(&s, isc_dpb_set_db_charset, charsetPadrao.c_str());
        dpb->insertInt(&s, isc_dpb_page_size, tamanhoPagina);
        dpb->insertInt(&s, isc_dpb_sql_dialect, 3);
        std::string alvo = p.TextoConexao();
        Posse<IProvider> prov(master->getDispatcher());
        att = prov->createDatabase(&s, alvo.c_str(), dpb->getBufferLength(&s), dpb->getBuffer(&s));
        att->detach(&s);
        att = nullptr;
    } catch (const FbException& e) {
        if (att) att->release();
        throw ErroBanco(MensagemStatus(master, e.getStatus()), CodigoSqlStatus(e.getStatus()));
    }
    return std::make_unique<Conexao>(lib, p);
}

Conexao::~Conexao() { Fechar(); }

void Conexao::Fechar() noexcept {
    if (!impl_ || !impl_->att) return;
    // An attachment with open transactions refuses to detach; roll them back first so the
    // Transacao objects still around hold nothing that is about to be freed.
    for (const auto& fraca : impl_->transacoes)
        if (auto e = fraca.lock(); e && e->tra) DesfazerSemErro(impl_->master, std::exchange(e->tra, nullptr));
    impl_->transacoes.clear();
    ThrowStatusWrapper s(impl_->st);
    try {
        impl_->att->detach(&s);
    } catch (...) {
        // A lost attachment cannot detach cleanly; dropping our reference is all there is.
        try { impl_->att->release(); } catch (...) {}
    }
    impl_->att = nullptr;
}

bool Conexao::Conectado() {
    if (!impl_ || !impl_->att) return false;
    ThrowStatusWrapper s(impl_->st);
    try {
        impl_->att->ping(&s);
        return true;
    } catch (const FbException&) {
        return false;
    }
}

Resultado Conexao::Abrir(const std::string& sql, const Parametros& p) {
    if (!impl_->att) throw ErroBanco("conexão com o banco fechada");
    return AbrirEm(nullptr, sql, p, nullptr);
}

int64_t Conexao::Executar(const std::string& sql, const Parametros& p) {
    if (!impl_->att) throw ErroBanco("conexão com o banco fechada");
    int64_t n = 0;
    AbrirEm(nullptr, sql, p, &n);
    return n;
}

namespace {
// First column of the first row; a null Valor when there is no row.
Valor PrimeiroValor(const Resultado& r) {
    if (r.Vazio() || r.Linha().Tamanho() == 0) return Valor();
    return r.Linha()[0];
}
}  // namespace

Valor Conexao::Escalar(const std::string& sql, const Parametros& p) { return PrimeiroValor(Abrir(sql, p)); }

Transacao Conexao::Iniciar() {
    if (!impl_->att) throw ErroBanco("conexão com o banco fechada");
    ThrowStatusWrapper s(impl_->st);
    auto estado = std::make_shared<EstadoTransacao>();
    try {
        estado->tra = impl_->Iniciar(s);
    } catch (const FbException& e) {
        impl_->Falhar(e);
    }
    auto& lista = impl_->transacoes;
    lista.erase(std::remove_if(lista.begin(), lista.end(), [](const auto& f) { return f.expired(); }), lista.end());
    lista.push_back(estado);
    return Transacao(this, std::move(estado));
}

void Conexao::ExecutarScript(const std::string& script) {
    std::string term = ";";
    std::string atual;
    for (const std::string& bruta : Dividir(Substituir(script, "\r", ""), '\n')) {
        std::string linha = Aparar(bruta);
        if (atual.empty() && (linha.empty() || ComecaCom(linha, "--"))) continue;
        std::string up = Maiusculas(linha);
        if (atual.empty() && ComecaCom(up, "SET TERM ")) {
            std::string resto = Aparar(linha.substr(9));
            // "SET TERM ^ ;" (under ";") or "SET TERM ; ^" (under "^")
            size_t sp = resto.find(' ');
            term = Aparar(sp == std::string::npos ? resto : resto.substr(0, sp));
            continue;
        }
        atual += bruta;
        atual += "\n";
        if (TerminaCom(linha, term)) {
            std::string stmt = Aparar(atual);
            stmt = Aparar(stmt.substr(0, stmt.size() - term.size()));
            atual.clear();
            std::string u = Maiusculas(stmt);
            if (stmt.empty() || u == "COMMIT" || u == "COMMIT WORK") continue;
            try {
                AbrirEm(nullptr, stmt, {}, nullptr);
            } catch (const ErroBanco& e) {
                throw ErroBanco(std::string(e.what()) + " [" + CopiarUtf8(stmt, 0, 200) + "]");
            }
        }
    }
    if (!Aparar(atual).empty()) throw ErroBanco("script termina sem \"" + term + "\": " + CopiarUtf8(atual, 0, 200));
}

namespace {

struct Campo {
    unsigned tipo, sub, tamanho, offset, nullOffset;
    int escala;
    unsigned charset;
};

std::string TextoCampo(const unsigned char* p, unsigned tamanho, bool varying) {
    if (varying) {
        uint16_t len;
        std::memcpy(&len, p, 2);
        return std::string(reinterpret_cast<const char*>(p + 2), len);
    }
    std::string s(reinterpret_cast<const char*>(p), tamanho);
    while (!s.empty() && s.back() == ' ') s.pop_back();  // CHAR comes padded
    return s;
}

double Potencia10(int e) { return std::pow(10.0, e); }

// First word of a statement, upper case, past blanks and comments.
std::string PrimeiraPalavra(const std::string& sql) {
    size_t i = 0, n = sql.size();
    while (i < n) {
        if (std::isspace(static_cast<unsigned char>(sql[i]))) {
            ++i;
        } else if (sql.compare(i, 2, "--") == 0) {
            i = sql.find('\n', i);
            if (i == std::string::npos) i = n;
        } else if (sql.compare(i, 2, "/*") == 0) {
            i = sql.find("*/", i + 2);
            i = i == std::string::npos ? n : i + 2;
        } else {
            break;
        }
    }
    size_t j = i;
    while (j < n && std::isalpha(static_cast<unsigned char>(sql[j]))) ++j;
    return Maiusculas(sql.substr(i, j - i));
}

}  // namespace

Resultado Conexao::AbrirEm(void* traExterna, const std::string& sql, const Parametros& params,
                          int64_t* linhasAfetadas, bool leituraPermitida) {
    Impl& im = *impl_;
    IUtil* util = im.master->getUtilInterface();
    ThrowStatusWrapper s(im.st);
    ITransaction* tra = static_cast<ITransaction*>(traExterna);
    bool propria = tra == nullptr;
    // A query of its own runs in a read-only transaction (see IniciarLeitura).
    bool leitura = false;
    IStatement* stmt = nullptr;
    IMessageMetadata* inMeta = nullptr;
    IMessageMetadata* outMeta = nullptr;
    IResultSet* rs = nullptr;
    Resultado res;

    auto limpar = [&]() {
        if (rs) rs->release();
        if (stmt) stmt->release();
        if (inMeta) inMeta->release();
        if (outMeta) outMeta->release();
    };

    try {
        if (propria) {
            const std::string verbo = PrimeiraPalavra(sql);
            leitura = leituraPermitida && (verbo == "SELECT" || verbo == "WITH");
            tra = leitura ? im.IniciarLeitura(s) : im.Iniciar(s);
        }

        std::string texto = sql;
        std::vector<std::string> nomes;
        if (!params.empty()) std::tie(texto, nomes) = TraduzirParametros(sql);

        stmt = im.att->prepare(&s, tra, 0, texto.c_str(), SQL_DIALECT_V6,
                               IStatement::PREPARE_PREFETCH_METADATA);
        // Only a plain query runs read-only (not FOR UPDATE / WITH LOCK): the statement is the
        // attachment's, so it runs in the transaction that may write.
        if (leitura && stmt->getType(&s) != isc_info_sql_stmt_select) {
            leitura = false;
            tra->commit(&s);
            tra = nullptr;
            tra = im.Iniciar(s);
        }

        // Input message: every parameter typed after the value bound to it.
        std::vector<unsigned char> inBuf;
        Posse<IMessageMetadata> descrito(stmt->getInputMetadata(&s));
        unsigned nIn = descrito->getCount(&s);
        if (nIn != nomes.size()) {
            throw ErroBanco("o comando tem " + std::to_string(nIn) + " parâmetros e " +
                            std::to_string(nomes.size()) + " foram nomeados");
        }
        std::vector<const Valor*> valores(nIn);
        for (unsigned i = 0; i < nIn; ++i) {
            for (const auto& [nome, v] : params)
                if (IguaisSemCaixa(nome, nomes[i])) { valores[i] = &v; break; }
            if (!valores[i]) {
                throw ErroBanco("parâmetro sem valor: " + nomes[i]);
            }
        }
        std::vector<std::string> textos(nIn);
        if (nIn > 0) {
            Posse<IMetadataBuilder> b(descrito->getBuilder(&s));
            for (unsigned i = 0; i < nIn; ++i) {
                const Valor& v = *valores[i];
                unsigned tipoDesc = descrito->getType(&s, i) & ~1u;
                if (v.EhNulo()) {
                    if (tipoDesc == SQL_NULL) { b->setType(&s, i, SQL_VARYING + 1); b->setLength(&s, i, 1); }
                    else b->setType(&s, i, tipoDesc + 1);
                    continue;
                }
                // Start clean: the builder keeps the described length and scale of the column
                // (an INTEGER's 4 bytes, a NUMERIC(15,4)'s scale) unless each is set again.
                b->setScale(&s, i, 0);
                b->setSubType(&s, i, 0);
                switch (v.Tipo()) {
                    case TipoValor::Texto:
                    case TipoValor::Blob: {
                        textos[i] = im.sanitizar ? ParaWin1252(v.ComoTexto()) : Utf8Valido(v.ComoTexto());
                        if (tipoDesc == SQL_BLOB || v.Tipo() == TipoValor::Blob) {
                            b->setType(&s, i, SQL_BLOB + 1);
                            b->setSubType(&s, i, 1);
                            b->setLength(&s, i, sizeof(ISC_QUAD));
                        } else {
                            if (textos[i].size() > 32765)
                                throw ErroBanco("texto longo demais para um parâmetro (" +
                                                std::to_string(textos[i].size()) + " bytes)");
                            b->setType(&s, i, SQL_VARYING + 1);
                            b->setLength(&s, i, std::max<unsigned>(1, textos[i].size()));
                            b->setCharSet(&s, i, 4);  // UTF8: the connection's character set
                        }
                        break;
                    }
                    case TipoValor::Inteiro:
                        b->setType(&s, i, SQL_INT64 + 1); b->setLength(&s, i, 8); break;
                    case TipoValor::Moeda:
                        b->setType(&s, i, SQL_INT64 + 1); b->setLength(&s, i, 8); b->setScale(&s, i, -2); break;
                    case TipoValor::Numero:
                        b->setType(&s, i, SQL_DOUBLE + 1); b->setLength(&s, i, 8); break;
                    case TipoValor::Data:
                        b->setType(&s, i, SQL_TYPE_DATE + 1); b->setLength(&s, i, sizeof(ISC_DATE)); break;
                    case TipoValor::DataHora:
                        b->setType(&s, i, SQL_TIMESTAMP + 1); b->setLength(&s, i, sizeof(ISC_TIMESTAMP)); break;
                    case TipoValor::Nulo:
                        break;
                }
            }
            inMeta = b->getMetadata(&s);
            inBuf.assign(inMeta->getMessageLength(&s), 0);
            for (unsigned i = 0; i < nIn; ++i) {
                const Valor& v = *valores[i];
                unsigned char* p = inBuf.data() + inMeta->getOffset(&s, i);
                int16_t* nulo = reinterpret_cast<int16_t*>(inBuf.data() + inMeta->getNullOffset(&s, i));
                *nulo = v.EhNulo() ? -1 : 0;
                if (v.EhNulo()) continue;
                unsigned tipo = inMeta->getType(&s, i) & ~1u;
                switch (tipo) {
                    case SQL_BLOB: {
                        ISC_QUAD id = im.CriarBlob(s, tra, textos[i]);
                        std::memcpy(p, &id, sizeof id);
                        break;
                    }
                    case SQL_VARYING: {
                        uint16_t len = static_cast<uint16_t>(textos[i].size());
                        std::memcpy(p, &len, 2);
                        std::memcpy(p + 2, textos[i].data(), len);
                        break;
                    }
                    case SQL_INT64: {
                        int64_t x = v.Tipo() == TipoValor::Moeda ? v.ComoMoeda().valor : v.ComoInt64();
                        std::memcpy(p, &x, 8);
                        break;
                    }
                    case SQL_DOUBLE: {
                        double x = v.ComoNumero();
                        std::memcpy(p, &x, 8);
                        break;
                    }
                    case SQL_TYPE_DATE:
                    case SQL_TIMESTAMP: {
                        TDateTime t = v.ComoDataHora();
                        PartesData d = DecodificarDataHora(t);
                        ISC_DATE data = util->encodeDate(d.ano, d.mes, d.dia);
                        std::memcpy(p, &data, sizeof data);
                        if (tipo == SQL_TIMESTAMP) {
                            ISC_TIME hora = util->encodeTime(d.hora, d.minuto, d.segundo, d.milis * 10);
                            std::memcpy(p + sizeof data, &hora, sizeof hora);
                        }
                        break;
                    }
                    default:
                        break;
                }
            }
        }
        // Output message as described; values are converted when read.
        outMeta = stmt->getOutputMetadata(&s);
        unsigned nOut = outMeta->getCount(&s);
        std::vector<Campo> campos(nOut);
        for (unsigned i = 0; i < nOut; ++i) {
            campos[i] = {outMeta->getType(&s, i) & ~1u, static_cast<unsigned>(outMeta->getSubType(&s, i)),
                         outMeta->getLength(&s, i), outMeta->getOffset(&s, i), outMeta->getNullOffset(&s, i),
                         outMeta->getScale(&s, i), outMeta->getCharSet(&s, i)};
            const char* alias = outMeta->getAlias(&s, i);
            std::string nome = alias && *alias ? alias : outMeta->getField(&s, i);
            res.colunas_.push_back(Maiusculas(nome));
        }
        std::vector<unsigned char> outBuf(outMeta->getMessageLength(&s), 0);

        auto lerLinha = [&]() {
            Registro r;
            for (unsigned i = 0; i < nOut; ++i) {
                const Campo& c = campos[i];
                const unsigned char* p = outBuf.data() + c.offset;
                int16_t nulo;
                std::memcpy(&nulo, outBuf.data() + c.nullOffset, 2);
                Valor v;
                if (nulo) {
                    TipoValor t = TipoValor::Texto;
                    if (c.tipo == SQL_SHORT || c.tipo == SQL_LONG || c.tipo == SQL_INT64)
                        t = c.escala == 0 ? TipoValor::Inteiro : c.escala == -2 ? TipoValor::Moeda : TipoValor::Numero;
                    else if (c.tipo == SQL_FLOAT || c.tipo == SQL_DOUBLE || c.tipo == SQL_D_FLOAT) t = TipoValor::Numero;
                    else if (c.tipo == SQL_TYPE_DATE) t = TipoValor::Data;
                    else if (c.tipo == SQL_TIMESTAMP || c.tipo == SQL_TYPE_TIME) t = TipoValor::DataHora;
                    v = Valor::Nulo(t);
                } else {
                    switch (c.tipo) {
                        case SQL_TEXT:
                            v = Valor::Texto(TextoCampo(p, c.tamanho, false));
                            break;
                        case SQL_VARYING:
                            v = Valor::Texto(TextoCampo(p, c.tamanho, true));
                            break;
                        case SQL_SHORT:
                        case SQL_LONG:
                        case SQL_INT64: {
                            int64_t x = 0;
                            if (c.tipo == SQL_SHORT) { int16_t y; std::memcpy(&y, p, 2); x = y; }
                            else if (c.tipo == SQL_LONG) { int32_t y; std::memcpy(&y, p, 4); x = y; }
                            else std::memcpy(&x, p, 8);
                            if (c.escala == 0) v = Valor::Inteiro(x);
                            else if (c.escala == -2) v = Valor::Moeda(Centavos{x});
                            else if (c.escala < -2) {
                                // Round to cents-free precision without binary drift: scale exactly.
                                v = Valor::Numero(static_cast<double>(x) / Potencia10(-c.escala));
                            } else if (c.escala == -1) {
                                v = Valor::Numero(static_cast<double>(x) / 10.0);
                            } else {
                                v = Valor::Inteiro(x * static_cast<int64_t>(Potencia10(c.escala)));
                            }
                            break;
                        }
                        case SQL_FLOAT: { float y; std::memcpy(&y, p, 4); v = Valor::Numero(y); break; }
                        case SQL_DOUBLE:
                        case SQL_D_FLOAT: { double y; std::memcpy(&y, p, 8); v = Valor::Numero(y); break; }
                        case SQL_BOOLEAN: v = Valor::Inteiro(*p ? 1 : 0); break;
                        case SQL_TYPE_DATE:
                        case SQL_TIMESTAMP:
                        case SQL_TYPE_TIME: {
                            double t = 0;
                            if (c.tipo != SQL_TYPE_TIME) {
                                ISC_DATE d; std::memcpy(&d, p, sizeof d);
                                t = static_cast<double>(d) - kDiasMjdParaDelphi;
                            }
                            if (c.tipo != SQL_TYPE_DATE) {
                                ISC_TIME h; std::memcpy(&h, c.tipo == SQL_TYPE_TIME ? p : p + sizeof(ISC_DATE), sizeof h);
                                double frac = static_cast<double>(h) / (86400.0 * 10000.0);
                                t = t >= 0 ? t + frac : t - frac;
                            }
                            v = c.tipo == SQL_TYPE_DATE ? Valor::Data(t) : Valor::DataHora(t);
                            break;
                        }
                        case SQL_BLOB: {
                            ISC_QUAD id; std::memcpy(&id, p, sizeof id);
                            v = Valor::Blob(im.LerBlob(s, tra, &id));
                            break;
                        }
                        default:
                            v = Valor::Texto("");
                    }
                }
                r.Adicionar(res.colunas_[i], std::move(v));
            }
            res.linhas_.push_back(std::move(r));
        };

        unsigned tipoStmt = stmt->getType(&s);
        if (tipoStmt == isc_info_sql_stmt_select || tipoStmt == isc_info_sql_stmt_select_for_upd) {
            rs = stmt->openCursor(&s, tra, inMeta, inMeta ? inBuf.data() : nullptr, outMeta, 0);
            while (rs->fetchNext(&s, outBuf.data()) == IStatus::RESULT_OK) lerLinha();
            rs->close(&s);
            rs = nullptr;
        } else {
            stmt->execute(&s, tra, inMeta, inMeta ? inBuf.data() : nullptr, nOut ? outMeta : nullptr,
                          nOut ? outBuf.data() : nullptr);
            // An UPDATE or DELETE ... RETURNING that matched nothing still fills the message with
            // nulls: that is no row. (The server calls any statement with RETURNING a procedure
            // call, so the statement's own first word tells.)
            bool semLinha = false;
            if (nOut) {
                std::string verbo = PrimeiraPalavra(texto);
                semLinha = (verbo == "UPDATE" || verbo == "DELETE") && stmt->getAffectedRecords(&s) == 0;
            }
            if (nOut && !semLinha) lerLinha();
        }
        if (linhasAfetadas) *linhasAfetadas = static_cast<int64_t>(stmt->getAffectedRecords(&s));
        stmt->free(&s);
        stmt = nullptr;
        if (propria) {
            tra->commit(&s);
            tra = nullptr;
        }
    } catch (const FbException& e) {
        std::string m = MensagemStatus(im.master, e.getStatus());
        int cod = CodigoSqlStatus(e.getStatus());
        limpar();
        if (propria && tra) DesfazerSemErro(im.master, tra);
        // A query that writes after all (a selectable procedure): nothing was changed, so it
        // runs again in a transaction that may write.
        if (leitura && cod == isc_read_only_trans) return AbrirEm(nullptr, sql, params, linhasAfetadas, false);
        throw ErroBanco(m, cod);
    } catch (...) {
        limpar();
        if (propria && tra) DesfazerSemErro(im.master, tra);
        throw;
    }
    limpar();
    return res;
}

// ---------------------------------------------------------------------------------------------
// Results and transactions

bool Resultado::TemCampo(const std::string& nome) const {
    for (const auto& c : colunas_)
        if (IguaisSemCaixa(c, nome)) return true;
    return false;
}

const Registro& Resultado::Linha() const {
    if (pos_ >= linhas_.size()) throw ErroBanco("resultado sem linha atual");
    return linhas_[pos_];
}

const Valor& Resultado::Campo(const std::string& nome) const {
    if (!TemCampo(nome)) throw ErroBanco("campo inexistente no resultado: " + nome);
    return Linha().Campo(nome);
}

Transacao::Transacao(Conexao* con, std::shared_ptr<EstadoTransacao> estado)
    : con_(con), estado_(std::move(estado)) {}

Transacao::Transacao(Transacao&& o) noexcept : con_(o.con_), estado_(std::move(o.estado_)) {}

Transacao::~Transacao() { Desfazer(); }

bool Transacao::Ativa() const { return estado_ && estado_->tra; }

void* Transacao::Handle() const {
    if (!Ativa()) throw ErroBanco("transação encerrada");
    return estado_->tra;
}

Resultado Transacao::Abrir(const std::string& sql, const Parametros& p) {
    void* t = Handle();
    return con_->AbrirEm(t, sql, p, nullptr);
}

int64_t Transacao::Executar(const std::string& sql, const Parametros& p) {
    void* t = Handle();
    int64_t n = 0;
    con_->AbrirEm(t, sql, p, &n);
    return n;
}

Valor Transacao::Escalar(const std::string& sql, const Parametros& p) { return PrimeiroValor(Abrir(sql, p)); }

void Transacao::Confirmar() {
    ITransaction* t = static_cast<ITransaction*>(Handle());
    ThrowStatusWrapper s(con_->impl_->st);
    try {
        t->commit(&s);
        estado_->tra = nullptr;
    } catch (const FbException& e) {
        std::string m = MensagemStatus(con_->impl_->master, e.getStatus());
        int cod = CodigoSqlStatus(e.getStatus());
        Desfazer();
        throw ErroBanco(m, cod);
    }
}

void Transacao::Desfazer() noexcept {
    // Once the connection is closed the state is already empty: con_ is never touched then.
    if (!Ativa()) return;
    DesfazerSemErro(con_->impl_->master, std::exchange(estado_->tra, nullptr));
}

}  // namespace zv
