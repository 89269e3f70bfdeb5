/*
 * Turns an error variant into its fixed French text through one switch; the views point at string
 * literals, so they never dangle and nothing is allocated.
 */
#include "error/error.hpp"

namespace vntcore {

std::string_view error_message(VntCoreError e) noexcept {
  switch (e) {
    case VntCoreError::Universe: return "univers hors plage";
    case VntCoreError::Length: return "longueur DMX invalide";
    case VntCoreError::Cid: return "CID sACN : 16 octets";
    case VntCoreError::Range: return "valeur hors plage";
    case VntCoreError::ShowJson: return "show : JSON illisible";
    case VntCoreError::ShowDepth: return "show : imbrication trop profonde";
    case VntCoreError::ShowNotObject: return "show : la racine n'est pas un objet";
    case VntCoreError::ShowContainer: return "show : conteneur .vntproject abîmé";
    case VntCoreError::ShowContainerVersion: return "show : conteneur .vntproject plus récent";
    case VntCoreError::ShowNewerWriter: return "show : auteur plus récent, migration refusée";
    case VntCoreError::ColorInput: return "couleur : entrée invalide";
    case VntCoreError::FxInput: return "effets : entrée invalide";
    case VntCoreError::Panic: return "cœur : panique arrêtée";
  }
  // Each case returns, so this line is reached only by a number cast to the enum that names no
  // variant, such as 13; it gets the Panic text.
  return "cœur : panique arrêtée";
}

}  // namespace vntcore
