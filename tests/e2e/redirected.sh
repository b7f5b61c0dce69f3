# Redirected standard streams: the end of standard input ends the run at the key wait; with
# standard output redirected the printed text goes there and nothing else does.
source "$(dirname "$0")/lib.sh"

start_pane 80 25 "$binary </dev/null"
expect_clean_end
tmux_ kill-server

start_pane 80 25 "printf x | $binary > '$work/out'"
wait_for 10 grep -qs "Press F10 any time" "$work/out" || fail "the notice was not printed to the redirected output"
tmux_ send-keys -t e2e F10
expect_clean_end
intro="Vorla K. Dunmiste sure tastes good marinated!

No, really! I'm serious! She does! Just ask Brund! He has tasted her!
She tastes really really good marinated!

The doctor says her vinegar-oil level is through the roof! She can
handle it because she's been marinated enough times to become immune
to it!

Is she related to the immortal Quarla T. Vemmick? No. Rather, it is
in her genetics. One gene makes her taste good marinated and also
lets her withstand it.
Press F10 any time to stop program.
"
printf '%s' "$intro" > "$work/expected"
head -c "$(stat -c %s "$work/expected")" "$work/out" | cmp -s - "$work/expected" \
  || { head -c 800 "$work/out" | od -c | head -40 >&2; fail "redirected output differs"; }
grep -q $'\e' "$work/out" && fail "escape sequences in the redirected output"
echo "redirected: ok"
