/*
 * Runs one request and its answer over a link. CallPeer sends a numbered call and picks the
 * matching answer out of a mailbox, and CallServer turns the result into TRUE or FALSE with a last
 * error. On the serving end, ReadCallHead reads the number and AnswerCall sends it back with the
 * outcome. Number and session together tie an answer to its call.
 */
#include "call.h"

#include "win32/sync.h"

namespace transfer::detail {

std::optional<Answer> CallPeer(Link& link, FrameType call, Mailbox& answers, std::uint8_t operation,
                               std::span<const std::uint8_t> body) {
  // Read once, so the send, the wait and the match all refer to the same session even if another
  // peer attaches meanwhile.
  const std::uint64_t session = link.session();
  if (session == 0) {
    SetLastError(ERROR_DEVICE_NOT_CONNECTED);
    return std::nullopt;
  }
  const std::uint32_t number = link.nextId++;
  Writer head;
  head.u8(operation).u32(number);
  if (!link.Send(session, call, head.bytes(), body)) {
    SetLastError(ERROR_DEVICE_NOT_CONNECTED);
    return std::nullopt;
  }
  auto frame = answers.Take(
      link.HostTime(kCallWaitMs), [&] { return link.SessionOver(session); },
      [&](const Frame& candidate) {
        Reader in(candidate.payload());
        const std::uint32_t answered = in.u32();
        if (!in.ok() || candidate.session != session) return Mailbox::Verdict::Drop;
        // If call 7 timed out and call 8 is waiting, a late answer 7 is dropped and answer 8 is
        // taken.
        if (answered == number) return Mailbox::Verdict::Take;
        // Answers to calls that gave up earlier are stale; later ones belong to someone else.
        return answered < number ? Mailbox::Verdict::Drop : Mailbox::Verdict::Keep;
      });
  if (!frame) {
    SetLastError(link.SessionOver(session) ? ERROR_DEVICE_NOT_CONNECTED : ERROR_SEM_TIMEOUT);
    return std::nullopt;
  }
  Reader in(frame->payload());
  // Steps over the call number, which the mailbox has already matched.
  in.u32();
  Answer answer;
  answer.ok = in.u32() != 0;
  answer.error = in.u32();
  auto rest = in.rest();
  if (!in.ok()) {
    SetLastError(kErrorInvalidData);
    return std::nullopt;
  }
  answer.payload.assign(rest.begin(), rest.end());
  return answer;
}

BOOL CallServer(Link& link, FrameType call, Mailbox& answers, std::uint8_t operation,
                std::span<const std::uint8_t> body, std::vector<std::uint8_t>* payload) {
  auto answer = CallPeer(link, call, answers, operation, body);
  if (!answer) return FALSE;
  if (!answer->ok) return FailWith(answer->error);
  if (payload) *payload = std::move(answer->payload);
  return TRUE;
}

std::optional<CallHead> ReadCallHead(Reader& in) {
  CallHead head;
  head.operation = in.u8();
  head.number = in.u32();
  if (!in.ok()) return std::nullopt;
  return head;
}

void AnswerCall(Link& link, const Frame& call, FrameType reply, std::uint32_t number, bool ok, DWORD error,
            std::span<const std::uint8_t> payload) {
  Writer head;
  // A success carries error 0, whatever the caller passed.
  head.u32(number).u32(ok ? 1 : 0).u32(ok ? 0 : error);
  link.Send(call.session, reply, head.bytes(), payload);
}

BOOL FailWith(DWORD error) {
  SetLastError(error);
  return FALSE;
}

}  // namespace transfer::detail
