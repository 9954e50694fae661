/** The smallest definition an import accepts. */
export function minimalTheme(): Record<string, any> {
  return {
    name: 'Minimal',
    ui: {
      bgApp: '#101010',
      bgHeader: '#111111',
      bgCard: '#121212',
      bgPane: '#131313',
      border: '#141414',
      textMain: '#e0e0e0',
      accent: '#ff8800',
    },
    terminal: { background: '#000000', foreground: '#dddddd', cursor: '#ff0000' },
  }
}

export function withChange(change: (theme: Record<string, any>) => void): Record<string, any> {
  const theme = minimalTheme()
  change(theme)
  return theme
}
