; SCRDUMP.COM: prints the BIOS video mode and the 80x25 text screen to standard output,
; so that a batch file can capture what a program left on the console (handle 2 is not
; redirected by COMMAND.COM). Lines lose their trailing blanks.
;
; Build: nasm -f bin scrdump.asm -o SCRDUMP.COM
bits 16
org 0x100

    cld
    mov di, line
    mov si, mode_text
.copy_label:
    lodsb
    test al, al
    jz .label_done
    stosb
    jmp .copy_label
.label_done:
    mov ax, 0x40
    mov es, ax
    mov al, [es:0x49]
    call put_hex
    call flush_line

    mov ax, 0xB800
    mov es, ax
    xor si, si
    mov bp, 25
.row:
    mov di, line
    mov cx, 80
.column:
    mov al, [es:si]
    add si, 2
    cmp al, 0
    jne .store
    mov al, ' '
.store:
    mov [di], al
    inc di
    loop .column
.trim:
    cmp di, line
    je .trimmed
    cmp byte [di - 1], ' '
    jne .trimmed
    dec di
    jmp .trim
.trimmed:
    call flush_line
    dec bp
    jnz .row
    mov ax, 0x4C00
    int 0x21

; AL -> two hex digits at DI
put_hex:
    mov ah, al
    shr al, 4
    call .digit
    mov al, ah
    and al, 0x0F
.digit:
    add al, '0'
    cmp al, '9'
    jbe .put
    add al, 'A' - '0' - 10
.put:
    mov [di], al
    inc di
    ret

; writes line .. DI plus CR LF to handle 1
flush_line:
    mov word [di], 0x0A0D
    add di, 2
    mov cx, di
    sub cx, line
    mov dx, line
    mov bx, 1
    mov ah, 0x40
    push es
    push si
    int 0x21
    pop si
    pop es
    ret

mode_text: db 'mode ', 0
line: times 84 db 0
