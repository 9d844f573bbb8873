#include "engine/motor.h"

#include <pthread.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <fstream>
#include <algorithm>

#include "common/arquivo_log.h"
#include "common/datahora.h"
#include "common/ini.h"
#include "common/regex.h"
#include "common/texto.h"
#include "engine/avisos_loja.h"
#include "engine/acompanhar_pagamentos.h"
#include "engine/conexao_banco.h"
#include "engine/config.h"
#include "engine/fila.h"
#include "engine/fila_regras.h"
#include "engine/inativos.h"
#include "engine/retencao_log.h"
#include "engine/turno.h"
#include "payments/credenciais.h"
#include "whatsapp/gateway.h"

namespace zv {

// ---------------------------------------------------------------------------------------------
// Dispatcher for running without windows

struct DespachanteThread::Impl {
    std::mutex mtx;
    std::condition_variable cv;
    std::deque<std::function<void()>> fila;
    bool parar = false;
    std::thread th;
};

DespachanteThread::DespachanteThread() : impl_(std::make_unique<Impl>()) {
    impl_->th = std::thread([this] {
        for (;;) {
            std::function<void()> f;
            {
                std::unique_lock<std::mutex> l(impl_->mtx);
                impl_->cv.wait(l, [this] { return impl_->parar || !impl_->fila.empty(); });
                if (impl_->fila.empty()) return;
                f = std::move(impl_->fila.front());
                impl_->fila.pop_front();
            }
            try {
                f();
            } catch (...) {
                // a failing window handler must not stop the delivery of the next ones
            }
        }
    });
}

DespachanteThread::~DespachanteThread() {
    {
        std::lock_guard<std::mutex> g(impl_->mtx);
        impl_->parar = true;
    }
    impl_->cv.notify_all();
    impl_->th.join();
}

void DespachanteThread::Enfileirar(std::function<void()> f) {
    {
        std::lock_guard<std::mutex> g(impl_->mtx);
        impl_->fila.push_back(std::move(f));
    }
    impl_->cv.notify_one();
}

// ---------------------------------------------------------------------------------------------
// Engine life

namespace {

std::string ComBarra(std::string s) {
    s = Aparar(s);
    if (!s.empty() && s.back() != '/') s += '/';
    return s;
}

}  // namespace

TAtendeMotor::TAtendeMotor(const std::string& pasta, IDespachante& despachante, const IRelogio* relogio)
    : despachante_(despachante) {
    ctx_.FPasta = ComSeparador(Aparar(pasta));
    ctx_.FArquivoIni = ctx_.FPasta + "Zelvora.ini";
    ctx_.rel = this;
    ctx_.relogio = relogio ? relogio : &relogioSistema_;
    ctx_.terminar = &FTerminar;
    ctx_.pausado = &FPausado;
    ctx_.lerCredenciaisEfi = [](const std::string& cnpj, std::string& id, std::string& segredo) {
        return LerCredenciaisEfi(CofreDoUsuario(), cnpj, id, segredo);
    };
    ctx_.lerTokenPagBank = [](const std::string& cnpj, std::string& token) {
        return LerTokenPagBank(CofreDoUsuario(), cnpj, token);
    };

    ArquivoIni ini(ctx_.FArquivoIni);
    const std::string posicao = ini.LerTexto("Fila", "UltimoId", "0");
    if (const auto p = LerPosicaoFila(posicao)) ctx_.FUltimoId = *p;
    else ctx_.FPosicaoRecusada = CopiarUtf8(TextoParaLog(posicao), 0, 60);
    ctx_.FSenhaPadrao = ini.LerTexto("BD", "SenhaPadrao", "masterkey");
    TConfigLoja& cfg = ctx_.Ajustar();
    cfg.FNaoEnviar = ini.LerBool("Teste", "NaoEnviar", false);
    cfg.FSimulador = ini.LerBool("Teste", "Simulador", false);
    cfg.FSimultaneos = std::clamp(ini.LerInteiro("Atendimento", "Simultaneos", kSimultaneosPadrao), 1, kSimultaneosMax);
    Enderecos& e = cfg.FEnderecos;
    e.evolutionUrl = ComBarra(ini.LerTexto("Evolution", "URL"));
    e.evolutionApiKey = ini.LerTexto("Evolution", "ApiKey");
    e.mapaUrl = ini.LerTexto("Mapa", "URL", "https://www.google.com/maps?q=");
    e.efiPixUrl = ini.LerTexto("Pagamentos", "EfiPixURL", "https://pix-h.api.efipay.com.br/");
    e.efiCobrancasUrl = ini.LerTexto("Pagamentos", "EfiCobrancasURL", "https://cobrancas-h.api.efipay.com.br/");
    e.pagBankUrl = ini.LerTexto("Pagamentos", "PagBankURL", "https://sandbox.api.pagseguro.com/");
    e.mercadoPagoUrl = ini.LerTexto("Pagamentos", "MercadoPagoURL", "https://api.mercadopago.com/");
    e.mercadoPagoPrefixoTeste = ini.LerTexto("Pagamentos", "MercadoPagoPrefixoTeste", "TEST-");
    e.caArquivo = ini.LerTexto("TLS", "CaArquivo");
    e.permitirHttp = ini.LerBool("Teste", "PermitirHttp", false);
    FEnderecosJanela = e;
    FDiasLog = std::max(1, ini.LerInteiro("Log", "Dias", kDiasDeLogPadrao));
}

TAtendeMotor::~TAtendeMotor() {
    if (thread_.joinable()) {
        FTerminar = true;
        thread_.join();
    }
    // Waits for a callback running now; later ones are dropped.
    std::lock_guard<std::recursive_mutex> g(vida_->mtx);
    vida_->viva = false;
}

void TAtendeMotor::Start() {
    thread_ = std::thread([this] {
        Execute();
        FTerminou = true;
    });
}

bool TAtendeMotor::WaitFor(int ms) {
    auto fim = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!FTerminou && std::chrono::steady_clock::now() < fim)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (FTerminou && thread_.joinable()) thread_.join();
    return FTerminou;
}

std::string TAtendeMotor::ArquivoLog(TDateTime quando) const {
    return ctx_.FPasta + "Logs/Zelvora_" + FormatarDataHora("yyyymmdd", quando) + ".log";
}

// ---------------------------------------------------------------------------------------------
// Report channels

void TAtendeMotor::NaJanela(std::function<void()> f) {
    despachante_.Enfileirar([vida = vida_, f = std::move(f)] {
        std::lock_guard<std::recursive_mutex> g(vida->mtx);
        if (vida->viva) f();
    });
}

void TAtendeMotor::Log(const std::string& S) {
    TDateTime agora = ctx_.Agora();
    // Customer texts and peers' answers are quoted here: a CR/LF in them must not forge lines.
    std::string linha = FormatarDataHora("dd/mm hh:nn:ss", agora) + "  " + TextoParaLog(S);
    std::lock_guard<std::mutex> g(mtxRel_);  // lines of several workers never interleave
    // Folder 0700, file 0600, no links followed; a failure still leaves the line for the window.
    AcrescentarAoLog(ctx_.FPasta + "Logs", "Zelvora_" + FormatarDataHora("yyyymmdd", agora) + ".log", linha + "\r\n");
    NaJanela([this, linha] {
        if (OnLog) OnLog(linha);
    });
}

void TAtendeMotor::Status(const std::string& ATexto, bool AOk) {
    std::string linha;
    {
        std::lock_guard<std::mutex> g(mtxRel_);
        const bool mudou = AOk != FUltimoOk || (!AOk && ATexto != FUltimoStatus);
        if (mudou && AOk) linha = "SITUAÇÃO: verde - atendendo";
        if (mudou && !AOk) {
            // A status that flips between two failures is still one line a minute for each;
            // turning red after green is always told.
            const std::string vermelho = "SITUAÇÃO: vermelho - " + ATexto;
            linha = FRepeticoes.Filtrar(vermelho, ctx_.Agora());
            if (linha.empty() && FUltimoOk) linha = vermelho;
        }
        FUltimoOk = AOk;
        FUltimoStatus = ATexto;
    }
    if (!linha.empty()) Log(linha);
    NaJanela([this, ATexto, AOk] {
        if (OnStatus) OnStatus(ATexto, AOk);
    });
}

void TAtendeMotor::Aviso(const std::string& ATitulo, const std::string& ATexto) {
    NaJanela([this, ATitulo, ATexto] {
        if (OnAviso) OnAviso(ATitulo, ATexto);
    });
}

void TAtendeMotor::WhatsMudou() {
    // the state as it is when the window runs this, not as it was when queued
    NaJanela([this] {
        if (OnWhats) OnWhats(ctx_.WhatsEstado());
    });
}

void TAtendeMotor::PrecisaQr() {
    NaJanela([this] {
        if (OnPrecisaQr) OnPrecisaQr();
    });
}

// ---------------------------------------------------------------------------------------------
// Main loop

void TAtendeMotor::ConectarBanco() {
    const Conexao* antes = ctx_.FCon.get();
    zv::ConectarBanco(ctx_);
    if (ctx_.FCon.get() != antes && AposConectar) AposConectar();
    std::lock_guard<std::mutex> g(mtxLib_);
    libsPublicadas_ = ctx_;
}

void TAtendeMotor::ConectarAtendente(TAmbiente& amb) {
    if (amb.FCon && amb.FCon->Conectado()) return;
    TBibliotecaBanco libs;
    {
        std::lock_guard<std::mutex> g(mtxLib_);
        libs = libsPublicadas_;
    }
    zv::ConectarBanco(amb, libs);
    if (AposConectar) AposConectar();
}

void TAtendeMotor::CarregarConfig() {
    zv::CarregarConfig(ctx_);
    if (!ctx_.FConfigOk) return;
    ConferirPasta();
    if (ctx_.FConfigOk && !FProntoAvisado) {
        FProntoAvisado = true;
        NaJanela([this] {
            if (OnPronto) OnPronto();
        });
    }
}

void TAtendeMotor::ConferirPasta() {
    const TDateTime agora = ctx_.Agora();
    const std::string motivo =
        MotivoSemGravacao(ctx_.FPasta, ctx_.FPasta + "Logs", "Zelvora_" + FormatarDataHora("yyyymmdd", agora) + ".log");
    if (motivo.empty()) {
        FProblemaPasta.clear();
        return;
    }
    // Answering without a log and without keeping the queue position would leave no trace of
    // the orders and repeat the queue after a restart: the robot stops until it is fixed.
    ctx_.FConfigOk = false;
    const std::string texto = "Sem gravação na pasta do programa " + ctx_.FPasta + " (" + motivo +
                              "): o robô não atende sem o log e a posição da fila";
    Status(texto, false);
    if (motivo != FProblemaPasta) Aviso("Zelvora: pasta sem gravação", texto);
    FProblemaPasta = motivo;
}

void TAtendeMotor::Esperar(int ms) {
    using namespace std::chrono;
    const auto fim = steady_clock::now() + milliseconds(ms);
    while (!FTerminar) {
        Vivo();
        const auto resta = duration_cast<milliseconds>(fim - steady_clock::now()).count();
        if (resta <= 0) return;
        ctx_.Esperar(static_cast<int>(std::min<long long>(resta, 1000)));
    }
}

void TAtendeMotor::FecharConexao() noexcept { ctx_.FecharConexao(); }

// Paused or not, payments are followed.
void TAtendeMotor::AcompanharPix() { zv::AcompanharPix(ctx_, ctx_.FPixBancoEm); }
void TAtendeMotor::AcompanharCartoes() { zv::AcompanharCartoes(ctx_); }

// Once a day: day logs older than [Log] Dias go away.
void TAtendeMotor::ApagarLogsAntigos() {
    const TDateTime agora = ctx_.Agora();
    const std::string hoje = FormatarDataHora("yyyymmdd", agora);
    if (hoje == FDiaLogsApagados) return;
    FDiaLogsApagados = hoje;
    const auto apagados = ApagarLogsVencidos(ctx_.FPasta + "Logs", agora, FDiasLog);
    if (!apagados.empty())
        Log("Logs com mais de " + std::to_string(FDiasLog) + " dias apagados: " + std::to_string(apagados.size()));
}

void TAtendeMotor::Execute() {
    pthread_setname_np(pthread_self(), "ZelvoraMotor");
    // A pattern that gave up on a text is logged by its purpose; the text is the customer's.
    // Ends after the workers below, the last to match patterns.
    const RelatoRegex relatoRegex([this](const std::string& finalidade, const std::string& erro) {
        Log("ERRO na expressão regular \"" + finalidade + "\": " + erro + " (lida como sem casamento)");
    });
    ctx_.CriarClientesHttp();
    atendentes_ = std::make_unique<TAtendentes>(
        ctx_, [](TAmbiente& amb, TPendente& lote) { AtenderConversa(amb, lote); },
        [this](TAmbiente& amb) { ConectarAtendente(amb); });
    Log("Motor iniciado");
    if (!ctx_.FPosicaoRecusada.empty()) {
        Log("ERRO: [Fila] UltimoId=" + ctx_.FPosicaoRecusada + " no Zelvora.ini não é uma posição da fila (0 a " +
            std::to_string(kMaiorIdFila) + "); a fila do servidor não será lida até corrigir");
        Status(TextoPosicaoRecusada(ctx_.FPosicaoRecusada), false);
    }
    while (!FTerminar) {
        Vivo();
        ApagarLogsAntigos();
        try {
            if (!Passo()) continue;
            EsperarAtendendo(2000);
        } catch (const std::exception& e) {
            std::string linha;
            {
                std::lock_guard<std::mutex> g(mtxRel_);
                linha = FRepeticoes.Filtrar(std::string("ERRO: ") + e.what(), ctx_.Agora());
            }
            if (!linha.empty()) Log(linha);
            Status(std::string("Erro: ") + e.what(), false);
            FecharConexao();
            Esperar(10000);
            Esperar(2000);
        }
    }
    // Running turns see the terminate flag: their requests are cut and nothing of them is
    // marked answered, so the next start answers those batches.
    atendentes_.reset();
    ctx_.FHttp.reset();
    ctx_.FHttpRapido.reset();
    FecharConexao();
}

// One pass; false when it stopped early to wait and the next pass starts at once.
bool TAtendeMotor::Passo() {
    ConectarBanco();
    if (!ctx_.FConfigOk || MinutosEntre(ctx_.Agora(), ctx_.FConfigEm) >= 1) CarregarConfig();
    if (!ctx_.FConfigOk) {
        Esperar(20000);
        return false;
    }
    if (ctx_.Agora() < ctx_.FEsperarAte) {
        Esperar(1000);
        return false;
    }
    if (HorasEntre(ctx_.Agora(), ctx_.FWebhookEm) >= 6) ConfigurarWebhook(ctx_, ctx_);
    VerificarWhatsApp(ctx_, *this);
    RecolherConcluidos();
    LerFila(ctx_);
    AcompanharPix();
    AcompanharCartoes();
    EnviarAvisosLoja(ctx_);  // also while paused
    if (FPausado) {
        Status("Robô pausado (as mensagens não estão sendo respondidas)", false);
    } else {
        Despachar();
        if (SegundosEntre(ctx_.Agora(), ctx_.FInativosEm) >= 60) {
            ctx_.FInativosEm = ctx_.Agora();
            VerificarInativos();
        }
    }
    return true;
}

// Each reminder asks the model: it runs on a worker, its contact marked busy like a running
// batch, and only while a worker is free for it.
void TAtendeMotor::VerificarInativos() {
    const size_t limite = static_cast<size_t>(std::max(1, ctx_.Cfg().FSimultaneos));
    zv::VerificarInativos(ctx_, [&](const std::string& jid, TTarefaContato tarefa) {
        if (atendentes_->Ocupados() >= limite) return false;
        atendentes_->IniciarTarefa(jid, ctx_.cfg, std::move(tarefa));
        return true;
    });
}

void TAtendeMotor::Despachar() {
    const size_t limite = static_cast<size_t>(std::max(1, ctx_.Cfg().FSimultaneos));
    DespacharPendentes(
        ctx_, [&] { return atendentes_->Ocupados() < limite; },
        [&](const TPendente& lote) { atendentes_->Iniciar(lote, ctx_.cfg); });
}

bool TAtendeMotor::RecolherConcluidos() {
    auto fim = atendentes_->Concluidos();
    for (const auto& c : fim) ConcluirLote(ctx_, c.remoteJid, c.repetir);
    return !fim.empty();
}

void TAtendeMotor::EsperarAtendendo(int ms) {
    using namespace std::chrono;
    const auto limite = steady_clock::now() + milliseconds(ms);
    while (!FTerminar) {
        Vivo();
        const auto resta = duration_cast<milliseconds>(limite - steady_clock::now()).count();
        if (resta <= 0) return;
        atendentes_->AguardarConclusao(static_cast<int>(std::min<long long>(resta, 100)));
        if (RecolherConcluidos() && !FPausado && ctx_.FConfigOk) Despachar();
    }
}

}  // namespace zv
