import { escapeHtml } from './escapeHtml'

const TOKEN = /("(?:\\.|[^"\\])*")(\s*:)?|\b(true|false)\b|\bnull\b|-?\d+(?:\.\d+)?(?:[eE][+-]?\d+)?/g

/**
 * JSON for the preview: re-indented by two spaces with its tokens coloured
 * when it parses, else the text as it is; escaped either way.
 */
export function highlightJson(text: string): string {
  let pretty: string
  try {
    pretty = JSON.stringify(JSON.parse(text), null, 2)
  } catch {
    return escapeHtml(text)
  }
  let html = ''
  let last = 0
  for (const match of pretty.matchAll(TOKEN)) {
    const index = match.index ?? 0
    html += escapeHtml(pretty.slice(last, index))
    const [token, string, colon, bool] = match
    if (string !== undefined && colon !== undefined) {
      html += `<span class="json-key">${escapeHtml(string)}</span>${escapeHtml(colon)}`
    } else if (string !== undefined) {
      html += `<span class="json-string">${escapeHtml(string)}</span>`
    } else if (bool !== undefined) {
      html += `<span class="json-bool">${token}</span>`
    } else if (token === 'null') {
      html += '<span class="json-null">null</span>'
    } else {
      html += `<span class="json-number">${escapeHtml(token)}</span>`
    }
    last = index + token.length
  }
  return html + escapeHtml(pretty.slice(last))
}
