#include <windows.h>
#include <aclapi.h>
#include <sddl.h>

#include "plataforma/so.h"
#include "tests/support/arquivos_teste.h"

namespace zvt {

namespace {
std::wstring Largo(const std::string& caminho) { return zv::so::Caminho(caminho).wstring(); }

bool SidConhecido(PSID sid) {
    for (WELL_KNOWN_SID_TYPE t : {WinCreatorOwnerRightsSid, WinLocalSystemSid, WinBuiltinAdministratorsSid})
        if (::IsWellKnownSid(sid, t)) return true;
    // The owner's entry may also name the user who runs the program.
    HANDLE token = nullptr;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token)) return false;
    char buf[256];
    DWORD n = 0;
    bool igual = false;
    if (::GetTokenInformation(token, TokenUser, buf, sizeof buf, &n))
        igual = ::EqualSid(sid, reinterpret_cast<TOKEN_USER*>(buf)->User.Sid);
    ::CloseHandle(token);
    return igual;
}
}  // namespace

bool SoDoDono(const std::string& caminho) {
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR sd = nullptr;
    if (::GetNamedSecurityInfoW(Largo(caminho).c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr,
                                &dacl, nullptr, &sd) != ERROR_SUCCESS)
        return false;
    // Whom the entries let in, not whether the list is marked as not inherited: wine keeps no
    // such mark and derives the list from the file's Unix mode.
    bool ok = dacl != nullptr && dacl->AceCount > 0;
    for (DWORD i = 0; ok && i < dacl->AceCount; ++i) {
        void* ace = nullptr;
        ok = ::GetAce(dacl, i, &ace) && static_cast<ACE_HEADER*>(ace)->AceType == ACCESS_ALLOWED_ACE_TYPE &&
             SidConhecido(&static_cast<ACCESS_ALLOWED_ACE*>(ace)->SidStart);
    }
    ::LocalFree(sd);
    return ok;
}

bool AbrirATodos(const std::string& caminho) {
    PSECURITY_DESCRIPTOR sd = nullptr;
    if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(L"D:(A;OICI;FA;;;WD)", SDDL_REVISION_1, &sd, nullptr))
        return false;
    BOOL presente = FALSE, padrao = FALSE;
    PACL dacl = nullptr;
    bool ok = ::GetSecurityDescriptorDacl(sd, &presente, &dacl, &padrao) &&
              ::SetNamedSecurityInfoW(Largo(caminho).data(), SE_FILE_OBJECT,
                                      DACL_SECURITY_INFORMATION | UNPROTECTED_DACL_SECURITY_INFORMATION, nullptr,
                                      nullptr, dacl, nullptr) == ERROR_SUCCESS;
    ::LocalFree(sd);
    return ok;
}

SemMascara::SemMascara() {}
SemMascara::~SemMascara() {}

}  // namespace zvt
