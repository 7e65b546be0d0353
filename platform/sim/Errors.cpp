// The thread's last-error code and the Korean message table for error codes.
#include "platform/WinTypes.h"

#include <utility>

namespace win {

namespace {

// thread_local gives each thread its own last error, starting at ERROR_SUCCESS. Functions that set
// it on one thread do not disturb another.
thread_local DWORD lastError = ERROR_SUCCESS;

// Our own wording, one sentence each.
constexpr std::pair<DWORD, const char*> kMessages[] = {
    {ERROR_SUCCESS, "작업을 마쳤습니다."},
    {ERROR_INVALID_FUNCTION, "지원하지 않는 기능입니다."},
    {ERROR_FILE_NOT_FOUND, "파일을 찾지 못했습니다."},
    {ERROR_PATH_NOT_FOUND, "경로를 찾지 못했습니다."},
    {ERROR_ACCESS_DENIED, "이 작업을 할 권한이 없습니다."},
    {ERROR_INVALID_HANDLE, "유효하지 않은 핸들입니다."},
    {ERROR_NOT_ENOUGH_MEMORY, "메모리가 모자라 작업을 처리하지 못했습니다."},
    {ERROR_INVALID_DRIVE, "드라이브를 찾지 못했습니다."},
    {ERROR_NO_MORE_FILES, "남은 파일이 없습니다."},
    {ERROR_NOT_READY, "드라이브가 준비되지 않았습니다. 디스크가 들어 있는지 확인하십시오."},
    {ERROR_SHARING_VIOLATION, "다른 프로그램이 파일을 쓰고 있어 작업을 할 수 없습니다."},
    {ERROR_HANDLE_DISK_FULL, "디스크에 남은 공간이 없습니다."},
    {ERROR_BAD_NETPATH, "네트워크 경로를 찾지 못했습니다."},
    {ERROR_UNEXP_NET_ERR, "네트워크에서 뜻하지 않은 오류가 생겼습니다."},
    {ERROR_FILE_EXISTS, "같은 이름의 파일이 벌써 있습니다."},
    {ERROR_INVALID_PARAMETER, "잘못된 인수가 전달되었습니다."},
    {ERROR_DISK_FULL, "디스크 공간이 모자랍니다."},
    {ERROR_INVALID_NAME, "파일이나 폴더 이름에 쓸 수 없는 문자가 있거나 형식이 맞지 않습니다."},
    {ERROR_DIR_NOT_EMPTY, "폴더가 비어 있지 않습니다."},
    {ERROR_ALREADY_EXISTS, "같은 이름이 벌써 있어 새로 만들지 못했습니다."},
    {ERROR_BAD_EXE_FORMAT, "이 파일은 이 컴퓨터에서 실행할 수 있는 프로그램 형식이 아닙니다."},
    {ERROR_MOD_NOT_FOUND, "지정한 모듈을 찾지 못했습니다."},
    {ERROR_PROC_NOT_FOUND, "지정한 프로시저를 찾지 못했습니다."},
    {ERROR_DLL_INIT_FAILED, "DLL을 초기화하지 못했습니다."},
    {ERROR_INVALID_WINDOW_HANDLE, "창 핸들이 올바르지 않습니다."},
    // COM result codes that in-process servers return (FormatMessage knows them too).
    {0x80004005, "지정되지 않은 오류입니다."},
    {0x8000FFFF, "예기치 않은 오류가 생겼습니다."},
    {0x80040201, "클래스를 레지스트리에 등록하지 못했습니다."},
    {TRUST_E_NOSIGNATURE, "확인할 수 있는 서명이 없습니다."},
    {TRUST_E_BAD_DIGEST, "디지털 서명을 확인하지 못했습니다. 파일이 바뀌었을 수 있습니다."},
    {ERROR_FILENAME_EXCED_RANGE, "경로나 파일 이름이 너무 깁니다."},
    {ERROR_BADKEY, "레지스트리 키의 구성이 잘못되었습니다."},
    {ERROR_CANTOPEN, "레지스트리 키를 열지 못했습니다."},
    {ERROR_CANTREAD, "레지스트리 키를 읽지 못했습니다."},
    {ERROR_CANTWRITE, "레지스트리 키에 쓰지 못했습니다."},
    {ERROR_SERVICE_DOES_NOT_EXIST, "그런 이름의 서비스가 설치되어 있지 않습니다."},
    {ERROR_CANCELLED, "작업이 사용자에 의해 취소되었습니다."},
    {ERROR_RESOURCE_DATA_NOT_FOUND, "파일에 리소스 데이터가 없습니다."},
    {ERROR_RESOURCE_TYPE_NOT_FOUND, "파일에 찾는 종류의 리소스가 없습니다."},
    {ERROR_DIRECTORY, "폴더 이름이 올바르지 않습니다."},
    {ERROR_WRITE_FAULT, "장치에 쓰는 중 오류가 생겼습니다."},
    {ERROR_READ_FAULT, "장치에서 읽는 중 오류가 생겼습니다."},
    {ERROR_NOT_ALL_ASSIGNED, "요청한 권한 가운데 일부를 호출한 사람이 가지고 있지 않습니다."},
    {ERROR_NO_SUCH_PRIVILEGE, "그런 이름의 권한이 없습니다."},
    {ERROR_PRIVILEGE_NOT_HELD, "이 작업에 필요한 권한을 가지고 있지 않습니다."},
    {ERROR_INVALID_WINDOW_HANDLE, "창 핸들이 올바르지 않습니다."},
    {ERROR_TIMEOUT, "제한 시간이 지나 작업을 마치지 못했습니다."},
};

} // namespace

// Returns whatever this thread last stored with SetLastError. FindFiles stores a code even on
// success, so callers should read it only right after a call that reported failure or documents
// its code.
DWORD GetLastError() {
    return lastError;
}

// Stores the code unchecked; any DWORD, known to the table or not, is kept.
void SetLastError(DWORD code) {
    lastError = code;
}

// Returns the table's Korean sentence for code. An HRESULT such as 0x80070002 is first masked to
// 2, the Win32 ERROR_FILE_NOT_FOUND, and gets that text.
std::string SysErrorMessage(DWORD code) {
    // An HRESULT of the Win32 facility (0x8007xxxx) has the text of its Win32 code.
    if ((code & 0xFFFF0000) == 0x80070000) code &= 0xFFFF;
    // A linear scan of the table where the first entry with an equal code wins.
    for (const auto& [known, text] : kMessages) {
        if (known == code) return text;
    }
    // A code absent from the table, including any masked HRESULT that is still unknown, falls to
    // UnknownErrorText.
    return UnknownErrorText(code);
}

} // namespace win
