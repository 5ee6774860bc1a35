#!/usr/bin/env bash
# A scripted stand-in for the engine program, for the request client's tests.
# FAKE_ENGINE_SCRIPT holds one directive a line:
#   read          read one request line (end of input ends the program)
#   say TEXT      write TEXT as a reply line; {id}, {prev}, {next}, {argc}, {last} are filled in, and
#                 {temp} with the private temporary folder the app named (PLEXA_PRIVATE_TEMP)
#   echo          reply ok with the request line itself as "request"
#   err TEXT      write TEXT to standard error
#   errs N        write "line 1" .. "line N" to standard error
#   spawn         start a long-running child in the background (it shares the process group)
#   serve TEXT    from now on answer every request with TEXT ({id} filled in)
#   when M TEXT   a route: a request for method M is answered with TEXT; "when M gate FIFO TEXT"
#                 first waits for a line on the named pipe FIFO, so a test decides when M is answered
#   routes        from now on answer every request by its route ({id} filled in), others with an
#                 empty result
#   deaf          from now on ignore the end of input and termination: only a kill ends it
#   exit CODE     end now
# With FAKE_ENGINE_LOG set, every request line read is also appended to that file. With
# FAKE_ENGINE_ENDED set, reaching the end of its input makes that file before it exits, as the
# engine cleans up then.
# After the last directive it waits for the end of its input.
id=0; prev=0; last="${!#}"; argc=$#; routes=()
ended() { [ -n "${FAKE_ENGINE_ENDED:-}" ] && : > "$FAKE_ENGINE_ENDED"; exit 0; }
while IFS= read -r -u 3 directive; do
  command=${directive%% *}; text=${directive#* }
  case "$command" in
    read)
      IFS= read -r request || ended
      [ -n "${FAKE_ENGINE_LOG:-}" ] && printf '%s\n' "$request" >> "$FAKE_ENGINE_LOG"
      prev=$id
      [[ $request =~ ^\{\"id\":([0-9]+) ]] && id=${BASH_REMATCH[1]} ;;
    say)
      text=${text//\{id\}/$id}; text=${text//\{prev\}/$prev}; text=${text//\{next\}/$((id + 1))}
      text=${text//\{argc\}/$argc}; text=${text//\{last\}/$last}; text=${text//\{temp\}/${PLEXA_PRIVATE_TEMP:-}}
      printf '%s\n' "$text" ;;
    echo) printf '{"id":%s,"ok":true,"result":{"request":%s}}\n' "$id" "$request" ;;
    err) printf '%s\n' "$text" >&2 ;;
    errs) for ((i = 1; i <= text; i++)); do printf 'line %d\n' "$i" >&2; done ;;
    spawn) sleep 600 </dev/null >/dev/null 2>&1 & ;;
    serve)
      while IFS= read -r request; do
        [ -n "${FAKE_ENGINE_LOG:-}" ] && printf '%s\n' "$request" >> "$FAKE_ENGINE_LOG"
        [[ $request =~ ^\{\"id\":([0-9]+) ]] && id=${BASH_REMATCH[1]}
        printf '%s\n' "${text//\{id\}/$id}"
      done
      ended ;;
    when) routes+=("$text") ;;
    routes)
      while IFS= read -r request; do
        [ -n "${FAKE_ENGINE_LOG:-}" ] && printf '%s\n' "$request" >> "$FAKE_ENGINE_LOG"
        [[ $request =~ ^\{\"id\":([0-9]+) ]] && id=${BASH_REMATCH[1]}
        method=""; [[ $request =~ \"method\":\"([^\"]+)\" ]] && method=${BASH_REMATCH[1]}
        reply='{"id":{id},"ok":true,"result":{}}'
        for route in "${routes[@]}"; do
          [ "${route%% *}" = "$method" ] || continue
          reply=${route#* }
          if [ "${reply%% *}" = "gate" ]; then
            reply=${reply#gate }; fifo=${reply%% *}; reply=${reply#* }
            IFS= read -r _ < "$fifo"
          fi
          break
        done
        printf '%s\n' "${reply//\{id\}/$id}"
      done
      ended ;;
    deaf) trap '' TERM; while :; do sleep 1; done ;;
    exit) exit "$text" ;;
  esac
done 3<<< "$FAKE_ENGINE_SCRIPT"
while IFS= read -r _; do :; done
ended
