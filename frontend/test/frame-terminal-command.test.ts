import { describe, expect, it } from 'vitest'
import { CONTROL_CHARACTER_PATH_ERROR, terminalCdCommand } from '../app/composables/terminalCommand'

describe('the command that opens a folder in the terminal', () => {
  it.each<[string, string, string]>([
    ['a plain path', '/home/deploy/releases', "cd '/home/deploy/releases'\n"],
    ['blanks and shell characters stay inside the quotes', '/srv/a b/$(rm -rf ~)/`x`;&|*', "cd '/srv/a b/$(rm -rf ~)/`x`;&|*'\n"],
    ['a single quote', "/tmp/it's", "cd '/tmp/it'\\''s'\n"],
    ['several quotes, also at the ends', "'a''b'", "cd ''\\''a'\\'''\\''b'\\'''\n"],
    ['non-ASCII text', '/home/zoë/文件', "cd '/home/zoë/文件'\n"],
    ['a C1 control, which is no C0 control', '/tmp/a\u0085b', "cd '/tmp/a\u0085b'\n"],
  ])('%s', (_, path, expected) => {
    expect(terminalCdCommand(path)).toEqual({ ok: true, data: expected })
  })

  it.each<[string, string]>([
    ['a line feed', '/tmp/x\nrm -rf ~'],
    ['a carriage return', '/tmp/x\r'],
    ['a tab', '/tmp/a\tb'],
    ['a NUL', '/tmp/a\u0000b'],
    ['an escape sequence', '/tmp/\u001b[31mred'],
    ['the last C0 control', '/tmp/\u001f'],
    ['DEL', '/tmp/a\u007fb'],
    ['a control character after a quote', "/tmp/it's\n"],
  ])('a path with %s is refused', (_, path) => {
    expect(terminalCdCommand(path)).toEqual({ ok: false, error: CONTROL_CHARACTER_PATH_ERROR })
  })
})
