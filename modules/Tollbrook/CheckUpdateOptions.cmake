# Refuses update settings a release cannot work with. Included by the top
# CMakeLists.txt; tests run it alone: cmake -DPLENWICK_UPDATE_...=... -P this file.
# The feed's host is a name or an IP address; an IPv6 address in brackets.
if(NOT "${PLENWICK_UPDATE_FEED_URL}" STREQUAL ""
   AND NOT "${PLENWICK_UPDATE_FEED_URL}" MATCHES "^https://([A-Za-z0-9.-]+|\\[[0-9A-Fa-f:.]+\\])(:[0-9]+)?(/[A-Za-z0-9._~%!&'()*+,=:@/-]*)?$")
  message(FATAL_ERROR "PLENWICK_UPDATE_FEED_URL must be an https address (plain characters only), not '${PLENWICK_UPDATE_FEED_URL}'")
endif()
string(REGEX REPLACE "[;, \t\n]+" ";" _plenwick_update_keys "${PLENWICK_UPDATE_PUBLIC_KEYS}")
foreach(_key IN LISTS _plenwick_update_keys)
  # 32 bytes in base64: 43 characters (the last with its two low bits zero) and "=".
  string(LENGTH "${_key}" _length)
  if(NOT _length EQUAL 44 OR NOT _key MATCHES "^[A-Za-z0-9+/]+[AEIMQUYcgkosw048]=$")
    message(FATAL_ERROR "PLENWICK_UPDATE_PUBLIC_KEYS: '${_key}' is not an Ed25519 public key in base64 (44 characters)")
  elseif(_key STREQUAL "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA=")
    message(FATAL_ERROR "PLENWICK_UPDATE_PUBLIC_KEYS: the all-zero key verifies nothing")
  endif()
endforeach()
