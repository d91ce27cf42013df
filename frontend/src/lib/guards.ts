// Document-wide guards: the window behaves like a desktop tool, not a browser tab.

function isReloadKey(e: KeyboardEvent): boolean {
  return e.key === 'F5' || (e.key === 'r' && (e.ctrlKey || e.metaKey))
}

/** Installs the guards on `doc`; returns a function that removes them. */
export function installGuards(doc: Document = document): () => void {
  const prevent = (e: Event) => e.preventDefault()
  const wheel = (e: WheelEvent) => {
    if (e.ctrlKey) e.preventDefault()
  }
  const key = (e: KeyboardEvent) => {
    if (isReloadKey(e)) e.preventDefault()
  }
  doc.addEventListener('contextmenu', prevent)
  doc.addEventListener('wheel', wheel, { passive: false })
  doc.addEventListener('dragover', prevent)
  doc.addEventListener('drop', prevent)
  doc.addEventListener('dragstart', prevent)
  doc.addEventListener('keydown', key)
  return () => {
    doc.removeEventListener('contextmenu', prevent)
    doc.removeEventListener('wheel', wheel)
    doc.removeEventListener('dragover', prevent)
    doc.removeEventListener('drop', prevent)
    doc.removeEventListener('dragstart', prevent)
    doc.removeEventListener('keydown', key)
  }
}
