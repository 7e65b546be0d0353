// What both backends' error texts share: the text of a code the system does not know.
#include "platform/WinTypes.h"

namespace win {

std::string UnknownErrorText(DWORD code) {
    return "알 수 없는 오류가 생겼습니다(오류 코드 " + std::to_string(code) + ").";
}

} // namespace win
