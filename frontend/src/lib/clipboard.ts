// Writing text to the system clipboard. The asynchronous clipboard interface exists only in secure
// contexts, which a custom-scheme page in some web views is not; there the older copy command
// through a hidden text box does the same.

/** Writes `text`; resolves true on success, false when the clipboard refuses. */
export async function writeClipboard(text: string): Promise<boolean> {
  const api = typeof navigator !== 'undefined' ? navigator.clipboard : undefined
  if (api && typeof api.writeText === 'function') {
    try {
      await api.writeText(text)
      return true
    } catch {
      return false
    }
  }
  return copyWithCommand(text)
}

function copyWithCommand(text: string): boolean {
  if (typeof document === 'undefined' || typeof document.execCommand !== 'function') return false
  const box = document.createElement('textarea')
  box.value = text
  box.setAttribute('readonly', '')
  box.style.position = 'fixed'
  box.style.opacity = '0'
  box.style.userSelect = 'text'
  document.body.appendChild(box)
  const focused = document.activeElement as HTMLElement | null
  try {
    box.select()
    return document.execCommand('copy')
  } catch {
    return false
  } finally {
    box.remove()
    focused?.focus?.()
  }
}
