// Which probed streams a remux container can carry. The back end holds the same rules and refuses
// what does not fit; the page uses them to switch such streams off with their reason.

const TEXT_SUBTITLES = new Set(['subrip', 'srt', 'ass', 'ssa', 'webvtt', 'mov_text', 'text'])

function isWebmVideo(codec: string): boolean {
  return /vp8|vp9|vpx|av1|aom|rav1e/i.test(codec)
}

function isWebmAudio(codec: string): boolean {
  return /opus|vorbis/i.test(codec)
}

/** Whether `container` can carry a stream of `type` and `codec` (converted where needed). */
export function canCarry(container: string, type: string, codec: string): boolean {
  const av = type === 'video' || type === 'audio'
  const sub = type === 'subtitle'
  switch (container) {
    case 'mp4':
    case 'mov':
      return av || (sub && TEXT_SUBTITLES.has(codec))
    case 'mkv':
      return type !== 'data'
    case 'ts':
      return av || (sub && (codec === 'dvb_subtitle' || codec === 'dvb_teletext'))
    case 'webm':
      if (type === 'video') return isWebmVideo(codec)
      if (type === 'audio') return isWebmAudio(codec)
      return sub && TEXT_SUBTITLES.has(codec)
    default:
      return true
  }
}

/** Why a stream cannot go into `container`, for the line beside its switch; '' when it can. */
export function carryReason(container: string, type: string, codec: string): string {
  if (canCarry(container, type, codec)) return ''
  return `${container.toUpperCase()} 无法容纳此流`
}
