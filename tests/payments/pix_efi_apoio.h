#pragma once
// What the Efí Pix tests share: the fake, a client certificate for it and the settings that
// point at both.
#include <string>
#include <utility>

#include "common/texto.h"
#include "payments/pix_efi.h"
#include "tests/payments/erro_de.h"
#include "tests/support/fake_pagamentos.h"

namespace zv::teste_pix_efi {

using teste::EfiPixFake;
using teste::ErroDe;

inline const std::string kId = "Client_Id_homolog_6f1e";
inline const std::string kSegredo = "Client_Secret_homolog_9a7c";
inline const std::string kSenha = "s3nh@ do certificado";
inline const std::string kChave = "chave@farmacia.com";
inline const std::string kTx = "7978C0C97EA847E78E8849634473C1F1";

struct Ambiente {
    EfiPixFake fake{kId, kSegredo, kChave};
    std::string p12 = fake.CriarCertificadoCliente(kSenha);

    TConfigPixEfi Config() const {
        TConfigPixEfi c;
        c.Pix.Banco = 1;
        c.Pix.UsaApi = true;
        c.Pix.Chave = kChave;
        c.TemEmpresa = true;
        c.Ambiente = 1;
        c.Certificado = p12;
        c.Senha = kSenha;
        c.ClientId = kId + " ";
        c.ClientSecret = " " + kSegredo;
        return c;
    }
    TEnderecoPixEfi Endereco(int respostaMs = 8000) const {
        TEnderecoPixEfi e;
        e.Base = fake.Base() + "/";
        e.CaArquivo = fake.ArquivoCa();
        e.RespostaMs = respostaMs;
        return e;
    }
};

inline TEnderecoPixEfi EnderecoFechado() {
    TEnderecoPixEfi e;
    e.Base = "https://127.0.0.1:9";
    return e;
}

}  // namespace zv::teste_pix_efi
